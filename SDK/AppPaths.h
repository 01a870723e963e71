#pragma once
// Program folders, command-line switches, settings file names, element keys, the
// organisation of this build, time conversions, short date texts and small system
// queries (versions, processes, disk space, the machine key). Window coverage is in
// SDK/ui/WindowCover.h.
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

// The organisation of a one-organisation build; 0 until IsOneOrgBuild.
extern std::atomic<Integer> OneOrgElementID;
extern std::atomic<Integer> OneOrgCatalogID;
// The element key of the current organisation or user; empty at start-up.
TGUID CurrentUserGUID();
void SetCurrentUserGUID(const TGUID &aKey);
// Fixes OneOrgElementID, OneOrgCatalogID and CurrentUserGUID to the build's organisation;
// always true. The shell calls it at start-up.
bool IsOneOrgBuild();
// CurrentUserGUID is set and its element id is not 0.
bool HasCurrentUserGUID();

// ---------------------------------------------------------------- time

// Unix times are whole seconds since 1970-01-01 00:00 UTC unless a name says local.
Int64 GetUTCUnixNow();
// The local zone's bias in days (UTC = local + bias), daylight saving included while in
// effect; read from the system again when more than 10 minutes passed since the last
// reading or after a failure (0 then).
double GetTimeZoneBias();
// Local seconds + the bias in whole seconds.
Int64 LocalUnixToUTC(Int64 aLocalSeconds);
// The UTC instant as a local date-time (by the bias now in effect).
TDateTime UTCUnixToLocalDateTime(Int64 aUTCSeconds);
// A local date-time as Unix seconds (by the bias now in effect).
Int64 LocalDateTimeToUTCUnix(TDateTime aDateTime);
// Add / subtract the zone's standard bias (without daylight saving), read at each call.
Int64 UnixLocalToUTCStd(Int64 aSeconds);
Int64 UnixUTCToLocalStd(Int64 aSeconds);
// Both instants fall on the same local calendar date.
bool IsSameLocalDate(Int64 aUTCA, Int64 aUTCB);
// The short text of a local date-time shown in lists:
//   today      "Сегодня"  | "hh:nn"
//   yesterday  "Вчера"    | "Вчера hh:nn"
//   this year  "dd.mm"    | "dd.mm  hh:nn"
//   otherwise  "dd.mm.yy" | "dd.mm.yy  hh:nn"
QString DateTimeToFriendlyText(TDateTime aDateTime, bool aDateOnly);
// Of a UTC time: "Сегодня" today, "dd.mm" this year, else "dd.mm.yy".
QString UnixToFriendlyDate(Int64 aUTCSeconds);

// ---------------------------------------------------------------- text and numbers

// Each byte as two upper-case hex digits.
QString StrToHex(const QByteArray &aBytes);
// Each pair of hex digits as one byte (an odd last digit is ignored); no value when the
// text holds a character that is not a hex digit.
std::optional<QByteArray> HexToStr(const QString &aText);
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
