#pragma once
// Program folders, command-line switches, settings file names, element keys, the
// organisation of this build and small text helpers. Time conversions and short date
// texts are in SDK/AppTime.h, versions, processes, disk space and the machine key in
// SDK/AppSystem.h (both come with this header, which much code includes for them), window
// coverage in SDK/ui/WindowCover.h.
#include "SDK/AppSystem.h"
#include "SDK/AppTime.h"
#include "platform/DateTime.h"
#include "platform/GUID.h"
#include "platform/Registry.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// ---------------------------------------------------------------- command line and files

// Command-line parameters without the program name; tests may replace them.
QStringList CommandLineParams();
void SetCommandLineParams(const QStringList &aParams);

// The value of a switch such as "-DBPATH ": the parameters are searched from the last one
// for one that begins with the switch name (without its trailing blank), ignoring case. The
// value is the rest of that parameter less one leading "="; false, with an empty value,
// when nothing or a single character follows the name.
bool GetCmdLineParam(const QString &aSwitch, QString &aValue);
// True when some parameter equals the trimmed switch, ignoring case.
bool HasCmdLineParam(const QString &aSwitch);
// Every parameter followed by a blank.
QString GetCommandLineParams();

// The data folder with a trailing separator: the "-DBPATH " folder when it exists, else
// the program's own folder.
QString GetDataDir();
// The path with "/" appended unless it is empty or already ends with one.
QString AddBackslash(const QString &aPath);
// The folder of a user or of the catalogue database: the data folder + aSubPath; in a
// one-organisation build the last separator is replaced by "_" + catalogue id + "_" +
// element id + "/"; otherwise, unless aNoUserFolder, "g" + the current element id + "/"
// is appended while a current element key is set.
QString GetUserDataDir(const QString &aSubPath, bool aNoUserFolder);
// The program-wide settings file: the "-INIPATH " file when it exists, else
// "kyt-center.ini" in the "-INIPATH " folder when it exists there, else "kyt-center.ini" in
// the data folder.
QString GetIniFileName();
// "common_connect.ini" beside the program-wide settings file when it exists there, else the
// program-wide settings file itself.
QString GetCommonConnectIniPath();
// Writes, reads back and deletes the file "temp.$$$" in the folder. False with the reason
// ("У Вас нет прав на запись в файл" / "У Вас нет прав на чтение из файла") on failure.
bool CheckFolderAccess(const QString &aFolder, QString &aErrorText);
// The data folder and the user folders hold the databases (the shared folders' logins and
// passwords among them), the settings and the logs: made the user's alone, the folder and
// its subfolders 0700 and their files 0600, to a depth of three and at most 20000 entries;
// links are not followed. Runs at start and whenever a user folder is opened, so that files
// of older runs are tightened too. False when some change failed.
bool KeepDataFolderPrivate(const QString &aFolder);
// The real path of an existing non-empty file (links resolved); the path unchanged for
// anything else.
QString GetFinalFileName(const QString &aPath);
// True unless the file system holding the path (or its nearest existing folder) is a
// network file system; false when that cannot be told.
bool IsLocalDrivePath(const QString &aPath);

// The path of the signed-in user's settings file "profile.ini"; empty until the shell sets
// it on the first user change, cleared at program end.
QString ProfileIniFileName();
void SetProfileIniFileName(const QString &aFileName);

// Page identifiers of the settings window.
enum TFormParamsSet {
    tfpsUnknown,
    tfpsTrminalPageTag,
    tfpsUpdates,
    tfpsBoard,
    tfpsTasks,
    tfpsMsgs,
    tfpsContacts,
    tfpsSipPhone,
    tfpsUSBPhone,
    tfpsConnect,
    tfpsConnectProxy,
    tfpsPublicSettings
};

// ---------------------------------------------------------------- element keys and the organisation

// The 16-byte key of a catalogue element: element id in bytes 0-3 (little-endian), zeros,
// catalogue id (0-255) in byte 15.
TGUID MakeElementGUID(Integer aElementID, Integer aCatalogID);
// The ids of a key; true when the element id is not 0 and bytes 4-7 are zero.
bool ElementGUIDToIDs(const TGUID &aKey, Integer &aElementID, Integer &aCatalogID);
bool IsEmptyGUID(const TGUID &aKey);
bool IsEqualGUIDs(const TGUID &aA, const TGUID &aB);
// 32 upper-case hex digits, the bytes in storage order.
QString GUIDToHex(const TGUID &aKey);
// The key of 32 hex digits (either case); the empty key for any other text.
TGUID HexToGUID(const QString &aText);

// The organisation element id this build is bound to (set at build time with
// -DKYT_ONE_ORG_ELEMENT_ID=<id>) and its catalogue id.
extern const Integer OneOrgBuildElementID;
constexpr Integer OneOrgBuildCatalogID = 4;

// The organisation of a one-organisation build (the foundation set's); 0 until
// IsOneOrgBuild or the sign-in sets them, and with no set installed.
Integer OneOrgElementID();
Integer OneOrgCatalogID();
// Sets both in the installed foundation set (raises with none).
void SetOneOrgIDs(Integer aElementID, Integer aCatalogID);
// The element key of the current organisation or user; empty at start-up.
TGUID CurrentUserGUID();
void SetCurrentUserGUID(const TGUID &aKey);
// Fixes OneOrgElementID, OneOrgCatalogID and CurrentUserGUID to the build's organisation;
// always true. The shell calls it at start-up.
bool IsOneOrgBuild();
// CurrentUserGUID is set and its element id is not 0.
bool HasCurrentUserGUID();

// ---------------------------------------------------------------- text and numbers

// StrToHex and HexToStr are text routines: SDK/TextUtils.h.
// Spreadsheet cell name: column 0 gives the row alone; else the column in letters ("A" to
// "Z", then "AA") followed by the row.
QString MakeCellName(Integer aColumn, Integer aRow);
// The reverse: letters "A"-"Z" build the column, "#" and "№" are skipped, the digits at
// the first other character give the row (0 when none).
void ParseCellName(const QString &aText, Integer &aColumn, Integer &aRow);
QString IfEmptyStr(const QString &aText, const QString &aAlternative);
// The application tag list of the web interface: "darvo".
QString AddProductAppTag();
// The web site of a sibling service for a catalogue section key ("realty", "zol", "bill"
// with "repo" and "valute", "bond", "stock", "debt"; anything else: the network's own
// site). The addresses are configuration of the deployment: section "ServiceSites" of the
// program-wide settings file, keys "realty", "zol", "bill", "bond", "stock", "debt" and
// "network"; empty when not configured.
QString GetServiceSiteUrl(const QString &aSectionKey);
