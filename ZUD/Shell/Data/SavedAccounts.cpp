#include "ZUD/Shell/Data/SavedAccounts.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "TCPClient/RegContainer.h"
#include "platform/IniFile.h"

#include <QFile>

namespace {

QString gUserSID;

QString AccountsIniFile(const QString &aIniFile)
{
    return aIniFile.isEmpty() ? GetIniFileName() : aIniFile;
}

// Reads the user's identifier, logging the first one and any change.
QString ReadUserSID()
{
    const QString sid = QString::fromLatin1(GetWindowsUserSID());
    if (gUserSID.isEmpty())
        Log(QStringLiteral("SID As Str: first set -> ") + sid);
    else if (gUserSID != sid)
        Log(QStringLiteral("SID As Str:  ! SID changed ! old value=") + gUserSID + QStringLiteral(" -> ") + sid);
    gUserSID = sid;
    return sid;
}

void KeepToOwner(const QString &aFile)
{
    QFile::setPermissions(aFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

bool UserChangeStartMode()
{
    const QStringList params = CommandLineParams();
    return !params.isEmpty() && params.first() == QLatin1String("usrchg");
}

QString GetWindowsUserSIDText()
{
    return gUserSID;
}

void LoadSavedAccount(QString &aLogin, QByteArray &aServerPwd, Integer &aID, bool &aSave, const QString &aIniFile)
{
    const QString section = ReadUserSID();
    TIniFile ini(AccountsIniFile(aIniFile));
    aLogin = ini.ReadString(section, QStringLiteral("ULast"), QString());
    if (aLogin.isEmpty())
        aLogin = ini.ReadString(QStringLiteral("Main"), QStringLiteral("ULast"), QString());
    aServerPwd.clear();
    aID = 0;
    aSave = ini.ReadBool(section, QStringLiteral("ULastChSavePwd"), true);
    if (UserChangeStartMode())
        return;
    aID = ini.ReadInteger(section, QStringLiteral("ULastID"), 0);
    aServerPwd = HexToStr(ini.ReadString(section, QStringLiteral("SLast"), QString())).value_or(QByteArray());
    IsOneOrgBuild();
    const TGUID root = MakeElementGUID(OneOrgElementID.load(), OneOrgCatalogID.load());
    Log(QStringLiteral("ROOTguid:{") + GUIDToHex(root) + QStringLiteral("}"));
}

void SaveAccount(const QString &aLogin, const QByteArray &aServerPwd, Integer aID, bool aSave, const QString &aIniFile)
{
    const QString section = ReadUserSID();
    const QString file = AccountsIniFile(aIniFile);
    TIniFile ini(file);
    IsOneOrgBuild();
    ini.WriteString(section, QStringLiteral("ULast"), aLogin);
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("gr_id"), OneOrgElementID.load());
    ini.WriteBool(section, QStringLiteral("ULastChSavePwd"), aSave);
    if (!aSave) {
        ini.DeleteKey(section, QStringLiteral("ULastID"));
        ini.DeleteKey(section, QStringLiteral("SLast"));
        return;
    }
    KeepToOwner(file);
    ini.WriteInteger(section, QStringLiteral("ULastID"), aID);
    ini.WriteString(section, QStringLiteral("SLast"), StrToHex(aServerPwd));
    ini.WriteInteger(section, QStringLiteral("darvo_one_elm_id"), OneOrgElementID.load());
    ini.WriteInteger(section, QStringLiteral("darvo_one_elm_cat_id"), OneOrgCatalogID.load());
    ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("ULastID"));
    ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("SLast"));
    KeepToOwner(file);
}

void DeleteSavedPassword(const QString &aIniFile)
{
    const QString section = ReadUserSID();
    TIniFile ini(AccountsIniFile(aIniFile));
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
