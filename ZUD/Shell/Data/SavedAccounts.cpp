/*
 * Loads, saves and clears the last login, account id and stored server key of the local user.
 * Plain values go to an ini section named by the user's identifier, the key to a TSecretStore
 * under a name built from the same identifier. Loading, saving and deleting start alike:
 * ReadUserSID gives the section, AccountsIniFile the file and AccountSecrets the keeper. The key
 * is hex text in the keeper and raw bytes for callers. Loading logs a keeper failure and goes on
 * with an empty key, while saving and deleting let it reach the caller.
 */
#include "ZUD/Shell/Data/SavedAccounts.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/TextUtils.h"
#include "TCPClient/RegContainer.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/IniFile.h"

#include <QFile>

namespace {

QString AccountsIniFile(const QString &aIniFile)
{
    return aIniFile.isEmpty() ? GetIniFileName() : aIniFile;
}

// Reads the user's identifier, logging the first one and any change.
QString ReadUserSID()
{
    const QString sid = QString::fromLatin1(GetWindowsUserSID());
    // Remembered in the shell set (with none, every reading is a first one).
    TShellServices *set = TShellServices::Current();
    const QString known = set ? set->UserSID : QString();
    if (known.isEmpty())
        Log(QStringLiteral("SID As Str: first set -> ") + sid);
    else if (known != sid)
        Log(QStringLiteral("SID As Str:  ! SID changed ! old value=") + known + QStringLiteral(" -> ") + sid);
    // GetWindowsUserSIDText answers from this field without asking the system again.
    if (set)
        set->UserSID = sid;
    return sid;
}

// The keeper to use: the one given, the installed services' one, else a file keeper beside
// the settings file (held by aOwn).
TSecretStore &AccountSecrets(TSecretStore *aSecrets, const QString &aIniFile, std::unique_ptr<TSecretStore> &aOwn)
{
    if (aSecrets)
        return *aSecrets;
    if (TShellServices *set = TShellServices::Current(); set && set->Secrets)
        return *set->Secrets;
    // The returned reference points into aOwn, so the caller has to keep aOwn alive for as long as
    // it uses the keeper.
    aOwn = MakeFileSecretStoreFor(aIniFile);
    return *aOwn;
}

// A clear key left in the user's section by an older version goes into the keeper and out
// of the file.
void MoveClearSavedKey(TIniFile &aIni, const QString &aSection, TSecretStore &aSecrets)
{
    if (!aIni.ValueExists(aSection, QStringLiteral("SLast")))
        return;
    const QString clear = aIni.ReadString(aSection, QStringLiteral("SLast"), QString());
    // Text that is not valid hex is not moved, and a key the keeper already has wins over the one
    // in the file.
    if (!clear.isEmpty() && HexToStr(clear) && !aSecrets.Contains(SavedKeySecretName(aSection)))
        aSecrets.Write(SavedKeySecretName(aSection), clear);
    // A throw from Contains or Write skips this line, so the clear key stays in the file and the
    // next load can try again.
    aIni.DeleteKey(aSection, QStringLiteral("SLast"));
}

void KeepToOwner(const QString &aFile)
{
    QFile::setPermissions(aFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

bool UserChangeStartMode()
{
    // Only the first parameter counts and the match is exact: "usrchg" in second place gives
    // false.
    const QStringList params = CommandLineParams();
    return !params.isEmpty() && params.first() == QLatin1String("usrchg");
}

QString GetWindowsUserSIDText()
{
    const TShellServices *set = TShellServices::Current();
    return set ? set->UserSID : QString();
}

// For the identifier "S-1-5-18" the name is "Accounts/S-1-5-18/SLast". Keys already kept are found
// only under this pattern, so changing it loses them.
QString SavedKeySecretName(const QString &aUserSID)
{
    return QStringLiteral("Accounts/") + aUserSID + QStringLiteral("/SLast");
}

void LoadSavedAccount(QString &aLogin, QByteArray &aServerPwd, Integer &aID, bool &aSave, const QString &aIniFile,
                      TSecretStore *aSecrets)
{
    const QString section = ReadUserSID();
    const QString file = AccountsIniFile(aIniFile);
    TIniFile ini(file);
    aLogin = ini.ReadString(section, QStringLiteral("ULast"), QString());
    if (aLogin.isEmpty())
        aLogin = ini.ReadString(QStringLiteral("Main"), QStringLiteral("ULast"), QString());
    // The outputs are reset before the early return below, so values the caller passed in never
    // survive as a saved account.
    aServerPwd.clear();
    aID = 0;
    aSave = ini.ReadBool(section, QStringLiteral("ULastChSavePwd"), true);
    // The user-change mode still gets the login and the save flag, but leaves before the keeper is
    // touched or a clear key is moved.
    if (UserChangeStartMode())
        return;
    aID = ini.ReadInteger(section, QStringLiteral("ULastID"), 0);
    try {
        std::unique_ptr<TSecretStore> own;
        TSecretStore &secrets = AccountSecrets(aSecrets, file, own);
        // Moving comes before reading, so a key just taken out of the file is already found by
        // this same call.
        MoveClearSavedKey(ini, section, secrets);
        aServerPwd = HexToStr(secrets.Read(SavedKeySecretName(section))).value_or(QByteArray());
    } catch (const std::exception &e) {
        Log(QStringLiteral("The saved password cannot be read: ") + QString::fromUtf8(e.what()));
        aServerPwd.clear();
    }
    // Called for its effect on the organisation ids, which the next line reads; the result is not
    // needed.
    IsOneOrgBuild();
    const TGUID root = MakeElementGUID(OneOrgElementID(), OneOrgCatalogID());
    Log(QStringLiteral("ROOTguid:{") + GUIDToHex(root) + QStringLiteral("}"));
}

void SaveAccount(const QString &aLogin, const QByteArray &aServerPwd, Integer aID, bool aSave, const QString &aIniFile,
                 TSecretStore *aSecrets)
{
    const QString section = ReadUserSID();
    const QString file = AccountsIniFile(aIniFile);
    TIniFile ini(file);
    // The organisation a sign-in has just set stays; only an unset one becomes the build's.
    if (OneOrgElementID() == 0)
        IsOneOrgBuild();
    ini.WriteString(section, QStringLiteral("ULast"), aLogin);
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("gr_id"), OneOrgElementID());
    ini.WriteBool(section, QStringLiteral("ULastChSavePwd"), aSave);
    std::unique_ptr<TSecretStore> own;
    TSecretStore &secrets = AccountSecrets(aSecrets, file, own);
    // Done before the branch on aSave, so the clear key leaves the file whether or not the
    // password is to be saved.
    ini.DeleteKey(section, QStringLiteral("SLast"));
    if (!aSave) {
        ini.DeleteKey(section, QStringLiteral("ULastID"));
        // An empty value removes the name from the keeper. The login and the flag are already
        // written, so the next load still offers the login.
        secrets.Write(SavedKeySecretName(section), QString());
        return;
    }
    // Set before the account values go in and again at the end, so the permissions hold even if a
    // write in between replaces the file.
    KeepToOwner(file);
    ini.WriteInteger(section, QStringLiteral("ULastID"), aID);
    secrets.Write(SavedKeySecretName(section), StrToHex(aServerPwd));
    ini.WriteInteger(section, QStringLiteral("darvo_one_elm_id"), OneOrgElementID());
    ini.WriteInteger(section, QStringLiteral("darvo_one_elm_cat_id"), OneOrgCatalogID());
    // LoadSavedAccount falls back to "Main" only for the login, so the id and key there serve no
    // later load.
    ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("ULastID"));
    ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("SLast"));
    KeepToOwner(file);
}

void DeleteSavedPassword(const QString &aIniFile, TSecretStore *aSecrets)
{
    const QString section = ReadUserSID();
    const QString file = AccountsIniFile(aIniFile);
    TIniFile ini(file);
    std::unique_ptr<TSecretStore> own;
    // The keeper goes first: if it raises, the settings file is left unchanged. The login, the id
    // and the save flag are kept on purpose of the keys listed below being the only ones deleted.
    AccountSecrets(aSecrets, file, own).Write(SavedKeySecretName(section), QString());
    ini.DeleteKey(section, QStringLiteral("SLast"));
    ini.DeleteKey(section, QStringLiteral("darvo_one_elm_id"));
    ini.DeleteKey(section, QStringLiteral("darvo_one_elm_cat_id"));
    ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("SLast"));
}

QByteArray StoredKeyForPassword(const QByteArray &aServerPassword)
{
    // The server password is the stored key combined byte by byte with the machine key, so
    // combining the password with the machine key gives the key back.
    return GetKYTPWD(QString(), aServerPassword);
}
