#pragma once
// Where the organisation's shared folders live, and rewriting a path between the forms that
// reach them.
//
// A shared path has up to four forms: the canonical organisation-wide root that stored
// paths and messages use ("\\server\share\..."), a folder the user bound locally (on this
// system a mounted share, such as "/mnt/share"), a Windows share, and a WebDAV address. The
// roots come from the organisation's settings element "DARVO_SETTINGS" and from the user's
// profile ("chPubFilesLocalBindPath" / "ePubFilesLocalBindPath", section "Options").
//
// The program holds one container for its whole run (in the marks' data set). It is never
// changed in place: a reload makes a new one on the main thread and swaps it in, so a
// background reader (the background open of a shared folder, the file copy) keeps the
// immutable roots it took. Passwords of the roots never reach a log.
#include "platform/WinTypes.h"

#include <QString>

#include <memory>
#include <optional>

class TBaseCatalogClient;

enum TFileSysKind { fskPrefix = 0, fskLocal = 1, fskSamba = 2, fskWebDav = 3 };

// One root of one kind.
class TFileSysInfo
{
public:
    const QString &RootUri() const { return FRootUri; }
    // Stores the text, then the kind: a Windows share when it begins with two backslashes,
    // else WebDAV when it begins with "http" (both ignoring case); otherwise the kind stays.
    void SetRootUri(const QString &aValue);
    TFileSysKind Kind() const { return FKind; }
    void SetKind(TFileSysKind aValue) { FKind = aValue; }
    QString Login;
    // Kept for the connection only; never written to a log.
    QString Pwd;

private:
    QString FRootUri;
    TFileSysKind FKind = fskPrefix;
};

class TFileSysInfoCnt
{
public:
    // Not allowed, no roots, no prefix.
    TFileSysInfoCnt() = default;

    // Not allowed; both kind records gone (the prefix stays).
    void clear();
    // Steps of a reload of the settings element: clear, then (unless the content is empty
    // or "allow_root_folder" is not exactly "on") the prefix ("root_prefix", else
    // aDefaultPrefix), the main root ("root_folder", "login", "password") and at most one
    // alternative ("alter_name_count"; "alter_name_I", "alter_login_I", "alter_password_I":
    // the first whose kind is still missing), then whether anything is allowed.
    void reloadFromContent(const QString &aContent, const QString &aDefaultPrefix);
    // The locally bound root: aPath when aOn, else none.
    void reloadLocalBind(bool aOn, const QString &aPath);

    bool Allowed() const { return FAllowed; }
    const QString &Prefix() const { return FPrefix; }
    const QString &LocalBindPath() const { return FLocalBindPath; }
    const std::optional<TFileSysInfo> &SambaInfo() const { return FSysSambaInfo; }
    const std::optional<TFileSysInfo> &WebDavInfo() const { return FSysWebDavInfo; }

    // The root of a kind; empty when that kind has none.
    QString getRootPathFor(TFileSysKind aSysKind) const;
    // Rewrites aUri from whichever known root it begins with to the root of kind aSys (the
    // kinds tried in order, the target's own root included, which only normalises the
    // separators). False, aUri unchanged, when the target has no root, no root matches, or
    // the rest of the path climbs above the root with "..", or the path is longer than any
    // a share takes (DAV_MAX_ADDRESS).
    bool correctPathFor(QString &aUri, TFileSysKind aSys) const;
    // To the locally bound root when there is one, else to the Windows share; else false.
    bool correctPathForWindows(QString &aUri) const;
    // To the canonical root.
    bool correctPasteText(QString &aUri) const;
    bool hasWindowsPath() const;
    bool hasWebDavPath() const;

private:
    bool FAllowed = false;
    QString FPrefix;
    QString FLocalBindPath;
    std::optional<TFileSysInfo> FSysSambaInfo;
    std::optional<TFileSysInfo> FSysWebDavInfo;
};

// One replacement of a root: aUri begins with aSource (ASCII letters ignoring case) followed
// by nothing or a separator; the result is aTarget and the rest, with "\" throughout when
// aTarget has no "/", else "/". False when it does not begin so, or when the rest climbs
// above the root or cannot be read the same way by every server (RelativePathStaysBelow).
bool ReplaceFileSysRoot(QString &aUri, const QString &aSource, const QString &aTarget);
// Whether a path relative to a root stays below it as a WebDAV server reads it: its items
// (separators "/" and "\") percent-decoded once, no ".." leaves the root, and none is an item
// servers read differently (an encoded "/" or "\", a NUL, bytes that are not UTF-8, a name of
// dots and blanks other than "." and ".."; DavDecodeItemOnce).
bool RelativePathStaysBelow(const QString &aRest);

// The program's container, as the last reload left it (an empty one without the marks'
// data set). Any thread.
std::shared_ptr<const TFileSysInfoCnt> FileSysInfo();
// Swaps a new container in. Main thread.
void SetFileSysInfo(std::shared_ptr<const TFileSysInfoCnt> aValue);

// The canonical root used when the settings element names none: "PublicRootPrefix" of
// section "Connecting" in the program-wide settings file (aIniFile empty: the program's),
// "\\files\public\" when not set.
QString DefaultPublicRootPrefix(const QString &aIniFile = QString());

// A reload of the program's container: with aSysElementObject the settings element of the
// client (when the users catalogue exists; no client: nothing is read), with aIniFile the
// signed-in user's profile. Main thread.
void reloadInfoFrom(TBaseCatalogClient *aClient, bool aSysElementObject, bool aIniFile);

// The rewrites as the rest of the program calls them: for this machine (aUri unchanged when
// no root applies) and to the canonical root. True when rewritten. Any thread.
bool CorrectUrlForThisMachine(QString &aUri);
bool CorrectTextToCanonical(QString &aText);
