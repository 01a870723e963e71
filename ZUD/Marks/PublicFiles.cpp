/*
 * Opens the shared folders of users, departments, groups and the organisation, either from named
 * menu actions or from a path given by other code. For a named action, OnDetectActionHandler asks
 * ActionState for caption, folder and refusal, and on a run passes the folder to Execute, which
 * connects the share, creates a missing folder and opens it. OpenPathByPublicFiles runs
 * OpenNetPathWith on a thread with a snapshot of the roots. The folder getters build on
 * FRootFolder, which Allowed() refreshes, so Allowed() has to come before them. Warnings and web
 * views go through OnMainThread. The controller itself is counted by AcquirePublicFiles and
 * ReleasePublicFiles.
 */
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Marks/Data/VPNExec.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "ZUD/UIServices/ExActionList.h"
#include "ZUD/UIServices/NamedActions.h"
#include "ZUD/UIServices/HotBar.h"
#include "platform/Thread.h"
#include "platform/ui/ActnList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// ActionState compares these names as literals, and a name from this list that it does not test
// falls into its last branch, the current user's own department. A new name therefore needs its
// own branch there.
const std::array<const char *, 8> kPublicFilesActionNames = {
    "actRunAllPublicFolder",         "actRunPublicUserFolder",        "actRunPublicFolderWithUser",
    "actRunPublicSectionFolder",     "actRunMyPublicFolder",          "actRunMyPublicFolderNOTFORMEE",
    "actRunMySectionPublicFolder",   "actRunMySectionPublicFolderNOTFORMEE",
};

namespace {

QString PubQuoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}

bool IsPublicFilesAction(const QString &aName)
{
    // The comparison is exact and case-sensitive. Both the handler and ActionState use it, so
    // other actions pass through untouched.
    for (const char *name : kPublicFilesActionNames)
        if (aName == QLatin1String(name))
            return true;
    return false;
}

QString WithoutTrailingSeparator(const QString &aPath)
{
    // At most one separator goes, and a path of one character is kept, so "/" stays "/" instead of
    // becoming empty.
    if (aPath.size() > 1 && (aPath.endsWith(QLatin1Char('\\')) || aPath.endsWith(QLatin1Char('/'))))
        return aPath.left(aPath.size() - 1);
    return aPath;
}

// Connects the share of a path: 1 connected or nothing to connect, 0 cancelled, -1 failed.
int ConnectPublicPath(const QString &aPath, QString &aError)
{
    // The flag is only there because the call needs it; callers judge by the returned number and
    // aError.
    bool badPath = false;
    return ShellExOpenConnection(WithoutTrailingSeparator(aPath), QString(), QString(), badPath, aError);
}

// A local path opened only when it lies below the bound root.
bool IsBelowBoundRoot(const TFileSysInfoCnt &aRoots, const QString &aPath)
{
    if (!aPath.startsWith(QLatin1Char('/')))
        return true; // a share's path: the connection decides
    // Without a bound root every local path is refused. The path is cleaned first, so "/a/../b" is
    // judged as "/b".
    const QString bound = aRoots.LocalBindPath();
    return !bound.isEmpty() && PathStaysBelowRoot(bound, QDir::cleanPath(aPath));
}

bool IsUser(const TBaseElement *aElement)
{
    // Decided by the catalogue number, not the class; callers that need user data still cast to
    // TUserElement and check the result.
    return aElement && aElement->CatID() == CatalogIDValue(cidUsers);
}

bool IsOrganisation(const TBaseElement *aElement)
{
    // A company counts as an organisation too, even when its catalogue number is a different one.
    return aElement && (aElement->CatID() == CatalogIDValue(cidOrgs) || TOrgElement::_getIsCompany(aElement));
}

bool IsDepartment(const TBaseElement *aElement)
{
    // A null element gives false through the cast. A section that is not a department also gives
    // false; the captions then call it a group.
    auto *section = dynamic_cast<const TSectionElement *>(aElement);
    return section && section->IsDepartment();
}

// Whether aOrg is among the element's parents, or the department's organisation.
bool IsBelowOrg(const TBaseElement *aElement, const TBaseElement *aOrg)
{
    // Looks one level up only, and an element is not below itself. Callers therefore compare with
    // the organisation separately: the section action accepts equality, the own-department action
    // excludes it.
    if (!aElement || !aOrg)
        return false;
    if (auto *section = dynamic_cast<const TSectionElement *>(aElement); section && section->Org() == aOrg)
        return true;
    if (const TParentList *parents = aElement->Parents())
        for (TBaseElement *p : *parents)
            if (p == aOrg)
                return true;
    return false;
}

// The user's department: the one the catalogue named, else his first department parent.
TBaseElement *SectionOfUser(const TUserElement *aUser)
{
    if (!aUser)
        return nullptr;
    // The catalogue's own choice wins without looking at the parents. In the fallback a section of
    // any kind will do, a group included, and deleted ones are skipped.
    if (TBaseElement *named = aUser->SectionElement())
        return named;
    if (const TParentList *parents = aUser->Parents())
        for (TBaseElement *p : *parents)
            if (dynamic_cast<TSectionElement *>(p) && !p->IsDeleted())
                return p;
    return nullptr;
}

bool InWebOrgTree(TBaseElement *aElement)
{
    // False as well when the services are gone or no hook is set, so a missing hook never widens
    // access.
    TMarksDataServices *set = TMarksDataServices::Current();
    return set && set->InWebOrgTree && aElement && set->InWebOrgTree(aElement);
}

void DefaultWarning(const QString &aText)
{
    ShowMessageDlgEx(nullptr, aText, mtWarning, MsgDlgBtn(mbOK), false, false);
}

void DefaultShowInMainWindow(const QString &aUrl)
{
    // Without a window hook the address is only logged and the user sees nothing.
    TMarksDataServices *set = TMarksDataServices::Current();
    if (set && set->ShowUrlInMainWindow)
        set->ShowUrlInMainWindow(aUrl);
    else
        Log(QStringLiteral("PublicFiles no main window for ") + aUrl);
}

// Runs on the main thread: now when already there, else queued.
void OnMainThread(std::function<void()> aProc)
{
    // Run in place, an exception reaches the caller. The queued branch has no caller left to catch
    // it, so it is logged there. Queued procedures must capture by value, since the frame that
    // made them may have ended.
    if (TThread::IsMainThread()) {
        aProc();
        return;
    }
    RunOnMain(QCoreApplication::instance(), [proc = std::move(aProc)] {
        try {
            proc();
        } catch (...) {
            LogException(QStringLiteral("PublicFiles main thread"), std::current_exception());
        }
    });
}

} // namespace

void ShowPublicFilesWarning(const QString &aText)
{
    // The controller is looked up inside the procedure, on the main thread. If it was released
    // while the call waited in the queue, PublicFiles() gives null and the default dialog is used.
    OnMainThread([aText] {
        TPublicFiles *files = PublicFiles();
        if (files && files->Env.ShowWarning)
            files->Env.ShowWarning(aText);
        else
            DefaultWarning(aText);
    });
}

void ShowPublicFilesInMainWindow(const QString &aUrl)
{
    // Same late lookup as for warnings; TryWebDav can reach this from the thread that opens a
    // path.
    OnMainThread([aUrl] {
        TPublicFiles *files = PublicFiles();
        if (files && files->Env.ShowInMainWindow)
            files->Env.ShowInMainWindow(aUrl);
        else
            DefaultShowInMainWindow(aUrl);
    });
}

// ---------------------------------------------------------------- TPublicFiles

TPublicFiles::TPublicFiles(TComponent *aOwner) : TComponent(aOwner)
{
    FExActionList = AcquireNamedActions(this, kPublicFilesActionNames,
                                        TDetectActionEvent(FLifetime, this, &TPublicFiles::OnDetectActionHandler));
    // Missing images do not stop the controller from being built. FResImagesAcquired records
    // whether the reference was taken, so that the destructor releases only what was acquired.
    try {
        AcquireResourceImages(16);
        FResImagesAcquired = true;
    } catch (...) {
        LogException(QStringLiteral("TPublicFiles.Create images"), std::current_exception());
    }
    // The handler receives RM_LOAD_SETTINGS at once: the bound folder is read now.
    FKytEvents = std::make_unique<TKYTEvents>(nullptr);
    // The handler thus runs inside the constructor, before SetCatalogClient can have been called.
    // What it uses must be set up above this line.
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent(FLifetime, this, &TPublicFiles::OnKYTMessage));
}

TPublicFiles::~TPublicFiles()
{
    // Messages are cut off first, so that no reload starts on an object already being taken apart.
    // The catalogue client is not owned: only the notification is withdrawn.
    FKytEvents->SetOnKYTMessage(TWMNotifyEvent());
    FKytEvents.reset();
    if (FCatalogClient)
        FCatalogClient->RemoveFreeNotification(this);
    FCatalogClient = nullptr;
    ReleaseExActionList(this);
    if (FResImagesAcquired)
        ReleaseResourceImages(16);
    FSubscrChanging.Clear();
}

void TPublicFiles::Notification(TComponent *aComponent, TOperation aOperation)
{
    TComponent::Notification(aComponent, aOperation);
    // The client can be destroyed before this object. Clearing the pointer makes later calls take
    // their "no catalogue" path instead of using a dead object.
    if (aOperation == opRemove && aComponent == FCatalogClient)
        FCatalogClient = nullptr;
}

void TPublicFiles::SetCatalogClient(TBaseCatalogClient *aValue)
{
    // Setting the same client again does nothing, so it causes no reload and no messages.
    if (aValue == FCatalogClient)
        return;
    // The cached answer belonged to the old client; it stays false until Enabled() is asked again.
    FEnabled = false;
    if (FCatalogClient)
        FCatalogClient->RemoveFreeNotification(this);
    FCatalogClient = aValue;
    if (FCatalogClient)
        FCatalogClient->FreeNotification(this);
    // A reload would call subscribers and post messages, which must not happen while this object
    // is being destroyed.
    if (!(ComponentState() & csDestroying))
        Reload();
}

bool TPublicFiles::Allowed()
{
    // Besides answering, this copies the current prefix into FRootFolder. The folder getters read
    // that field, so they follow new settings only after this call.
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    FRootFolder = roots->Prefix();
    return roots->Allowed();
}

bool TPublicFiles::Enabled()
{
    // The same answer as Allowed(), remembered in FEnabled; FRootFolder is refreshed here too.
    FEnabled = Allowed();
    return FEnabled;
}

// ---------------------------------------------------------------- folders

namespace {

// The root joined with a sub-path; empty when the sub-path is empty or the result would
// leave the root.
QString PublicFolderBelow(const QString &aRoot, const QString &aSub)
{
    // An empty result is how the getters say "no folder"; the section actions hide themselves on
    // it, and Execute returns false.
    if (aSub.isEmpty())
        return QString();
    const QString path = JoinPublicRoot(aRoot, aSub);
    return PathStaysBelowRoot(aRoot, path) ? path : QString();
}

} // namespace

QString TPublicFiles::getAllFolder() const
{
    return PublicFolderBelow(FRootFolder, PublicAllSubFolder());
}

QString TPublicFiles::getUserFolder(const QString &aUserIDAsStr) const
{
    return PublicFolderBelow(FRootFolder, PublicUserSubFolder(aUserIDAsStr));
}

QString TPublicFiles::getFolderWithUser(const QString &aOwnIDAsStr, const QString &aUserIDAsStr) const
{
    return PublicFolderBelow(FRootFolder, PublicSubFolderWithUser(aOwnIDAsStr, aUserIDAsStr));
}

QString TPublicFiles::getSectionFolder(const QString &aSectionIDAsStr) const
{
    return PublicFolderBelow(FRootFolder, PublicSectionSubFolder(aSectionIDAsStr));
}

QString TPublicFiles::getTaskFolder(const QString &aTaskStrID) const
{
    return PublicFolderBelow(FRootFolder, PublicTaskSubFolder(aTaskStrID));
}

QString TPublicFiles::getForceDirectory(TBaseElement *aElement) const
{
    auto *user = dynamic_cast<TUserElement *>(aElement);
    // Only users have this folder; any other element gives an empty text, and Execute then creates
    // just the folder itself.
    if (!user || !IsUser(user))
        return QString();
    const QString folder = getUserFolder(ElementIDText(user));
    const QString fullName = user->FullName().trimmed();
    // The name comes from the full name, or from the view name when the full name is blank.
    const QString incoming = PublicIncomingName(fullName.isEmpty() ? user->ViewName() : fullName);
    if (folder.isEmpty() || incoming.isEmpty())
        return QString();
    // PublicFolderBelow expects a sub-path, so the joined root is cut off the front of the user's
    // folder before the name is added: if the joined root has 10 characters, mid(10) leaves what
    // follows it. Joining again puts the final path through the root check, name included.
    return PublicFolderBelow(FRootFolder, folder.mid(JoinPublicRoot(FRootFolder, QString()).size()) + incoming);
}

QString TPublicFiles::getCommonDirectoryWith(TBaseElement *aElement) const
{
    // The current user's id goes first and the other's second. Without a current user there is no
    // common folder.
    TUserElement *me = CurrentUser();
    if (!me || !aElement)
        return QString();
    return getFolderWithUser(ElementIDText(me), ElementIDText(aElement));
}

QString TPublicFiles::ElementIDText(TBaseElement *aElement) const
{
    if (!aElement)
        return QString();
    QString darvoID;
    const Integer cat = aElement->CatID();
    // The catalogue content is read only for the remaining categories, and only with UseDarvoId on
    // and a client set. If the read fails, the error is logged and the text is formed with an
    // empty darvoID.
    if (cat != 1 && cat != 2 && cat != 4 && UseDarvoId && FCatalogClient) {
        try {
            darvoID = GetContentTagValue(QStringLiteral("darvo_id"), FCatalogClient->ADOGetElementContent(aElement->ElID(), cat),
                                         QString());
        } catch (...) {
            LogException(QStringLiteral("TPublicFiles.ElementIDText"), std::current_exception());
        }
    }
    return PublicElementIDText(cat, aElement->ElID(), darvoID);
}

TUserElement *TPublicFiles::CurrentUser() const
{
    TCatalogUsers *users = UsersCatalog();
    return users ? users->CurrUserElement() : nullptr;
}

// ---------------------------------------------------------------- opening

bool TPublicFiles::CtrlAlone() const
{
    // Other bits of the state are masked out before comparing. Ctrl gives true; Ctrl+Shift leaves
    // two bits set and gives false. A ShiftState function, when set, replaces the real keyboard.
    const TShiftState shift = ShiftState ? ShiftState() : UpdateExActionShiftState();
    return (shift & (ssShift | ssAlt | ssCtrl)) == ssCtrl;
}

bool TPublicFiles::TryWebDav(const TFileSysInfoCnt &aRoots, const QString &aPath, const QString &aKind)
{
    // True means the web view has taken over and the caller must stop. The callers then return
    // false themselves, because no folder was opened through the shell.
    if (!aRoots.hasWebDavPath())
        return false;
    // Works on a copy, since the conversion rewrites its argument and the caller may still need
    // its own form. For kind "select" the address becomes "webdav:select?" followed by the
    // converted path.
    QString web = aPath;
    if (!aRoots.correctPathFor(web, fskWebDav))
        return false;
    ShowPublicFilesInMainWindow(QStringLiteral("webdav:") + aKind + QLatin1Char('?') + web);
    return true;
}

void TPublicFiles::LogCheckVPN(const QString &aPath, const QString &aCaller)
{
    // Writes to the log only; it neither starts nor waits for a connection.
    Log(QStringLiteral("CheckVPN path=") + PubQuoted(aPath) + QStringLiteral(" call from = ") + PubQuoted(aCaller));
    const TVPNUnit *vpn = VPNUnitIfAny();
    if (vpn && vpn->ProgramStatus.load() == 0)
        Log(QStringLiteral("CheckVPN ready "));
}

bool TPublicFiles::Execute(const QString &aFolder, const QString &aForceFolder)
{
    // Holding the pointer keeps one set of roots for the whole open, even if a reload replaces the
    // current one meanwhile. The result is true only when the folder went to the shell; a folder
    // shown through WebDAV gives false.
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    QString root = FRootFolder;
    QString path = aFolder;
    if (path.isEmpty())
        return false;
    // The shared-folder view first: asked for with Ctrl, or the only route there is.
    if ((CtrlAlone() || !roots->hasWindowsPath()) && TryWebDav(*roots, path, QStringLiteral("force")))
        return false;
    // This machine's form, from the same roots the rest of the open reads.
    roots->correctPathForWindows(root);
    // Root and path must both be in this machine's form, or the root check below would compare
    // unlike texts.
    roots->correctPathForWindows(path);
    Log(QStringLiteral("PublicFiles.Execute root path now = ") + root);
    Log(QStringLiteral("PublicFiles.Execute path now = ") + path);
    // Checked before connecting and before any folder is created, so a path outside the root
    // leaves no trace on disk.
    if (!PathStaysBelowRoot(root, path)) {
        Log(QStringLiteral("PublicFiles.Execute path leaves the root ") + PubQuoted(path));
        return false;
    }
    QString error;
    int r = ConnectPublicPath(root, error);
    // A connection can be reported as good while the root is still out of reach. It is then
    // handled as a failure, which gives WebDAV a try. If the connection left no error text, the
    // user gets no warning, only the log entry.
    if (r == 1 && !QFileInfo(WithoutTrailingSeparator(root)).isDir()) {
        Log(QStringLiteral("PublicFiles.Execute shellex ok but no path => need vpn"));
        r = -1;
    }
    // The user cancelled the connection himself, so there is no warning and no WebDAV attempt.
    if (r == 0) {
        Log(QStringLiteral("PublicFiles.Execute 1st ShellExOpenConnection failed - user cancelled"));
        return false;
    }
    if (r < 0) {
        Log(QStringLiteral("PublicFiles.Execute 1st ShellExOpenConnection failed. try open WebDav"));
        // Here WebDAV is the fallback and needs no Ctrl.
        if (TryWebDav(*roots, path, QStringLiteral("force")))
            return false;
        LogCheckVPN(root, QStringLiteral("TPublicFiles.Execute f=%1 ff=%2").arg(aFolder, aForceFolder));
        if (!error.isEmpty()) {
            Log(QStringLiteral("PublicFiles.Execute 1st ShellExOpenConnection failed"));
            ShowPublicFilesWarning(PublicAccessMessage(root, error));
        }
        return false;
    }
    // Shortcut files are never followed: the folder itself is what opens.
    if (!QFileInfo(path).isDir()) {
        Log(QStringLiteral("PublicFiles.Execute no directory ") + PubQuoted(path));
        QString force = aForceFolder;
        // The force folder lies inside the user's folder, and mkpath creates the whole chain.
        // Making "user/name" therefore makes "user" on the way, and the step below finds it there.
        if (!force.isEmpty()) {
            roots->correctPathForWindows(force);
            Log(QStringLiteral("PublicFiles.Execute no directory force folder ") + PubQuoted(force));
            // The force folder gets its own root check; if it fails, only that folder is skipped
            // and the open goes on.
            if (PathStaysBelowRoot(root, force))
                QDir().mkpath(force);
        } else {
            Log(QStringLiteral("PublicFiles.Execute no directory no force folder"));
        }
    }
    // mkpath also succeeds for a folder that exists, so this covers both cases: nothing to create,
    // or no force folder made it. The second test makes sure a directory is really there.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        Log(QStringLiteral("PublicFiles.Execute failed to forcedir ") + PubQuoted(path));
        ShowPublicFilesWarning(PublicCreateFailedMessage(path));
        return false;
    }
    ShellExecuteED(0, QStringLiteral("open"), path, QString(), QString(), 1, tsdsShow);
    return true;
}

bool TPublicFiles::OpenNetPath(const QString &aPath, bool aSelect)
{
    // The keys are read only on the main thread; elsewhere Ctrl counts as not pressed.
    const bool ctrl = TThread::IsMainThread() && CtrlAlone();
    return OpenNetPathWith(*FileSysInfo(), aPath, aSelect, ctrl);
}

bool TPublicFiles::OpenNetPathWith(const TFileSysInfoCnt &aRoots, const QString &aPath, bool aSelect, bool aCtrl)
{
    // Works from its arguments alone, without a controller object, so it can run on a thread that
    // outlives the controller.
    QString path = aPath;
    aRoots.correctPathForWindows(path);
    if ((aCtrl || !aRoots.hasWindowsPath()) && TryWebDav(aRoots, path, QStringLiteral("select")))
        return false;
    const qsizetype last = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    // The folder part keeps its separator: "\\srv\share\a.txt" gives "\\srv\share\". For "\\srv"
    // the last separator is at index 1, which leaves just "\\", so the whole path is used and
    // marked as a bare server.
    QString folder = last < 0 ? path : path.left(last + 1);
    bool bareServer = false;
    if (folder == QLatin1String("\\\\")) {
        folder = path;
        bareServer = true;
    }
    Log(QStringLiteral("PublicFiles.OpenNetPath path now = ") + path);
    Log(QStringLiteral("PublicFiles.OpenNetPath folder now = ") + folder);
    QString error;
    const int r = ConnectPublicPath(folder, error);
    if (r == 0) {
        Log(QStringLiteral("PublicFiles.OpenNetPath 1st ShellExOpenConnection failed - user cancelled"));
        return false;
    }
    if (r < 0) {
        if (TryWebDav(aRoots, path, QStringLiteral("select")))
            return false;
        LogCheckVPN(path, QStringLiteral("TPublicFiles.OpenNetPath path=") + PubQuoted(aPath));
        Log(QStringLiteral("PublicFiles.OpenNetPath 1st ShellExOpenConnection failed"));
        if (!error.isEmpty())
            ShowPublicFilesWarning(PublicAccessMessage(path, error));
        return false;
    }
    if (!IsBelowBoundRoot(aRoots, path)) {
        // The user is told that the path was not found; the actual reason is only in the log.
        Log(QStringLiteral("PublicFiles.OpenNetPath refused a path outside the shared folders ") + PubQuoted(path));
        ShowPublicFilesWarning(PublicNotFoundMessage(path));
        return false;
    }
    // A shortcut file is shown in its folder, never followed or run.
    const bool shortcut = QFileInfo(path).suffix().toLower() == QLatin1String("lnk");
    // A shortcut is selected even when the caller did not ask for it; "Plan.LNK" counts too, as
    // the suffix is lowered first.
    const bool select = aSelect || shortcut;
    // A server name alone is neither a file nor a directory, so this test would refuse it.
    if (!bareServer) {
        const QFileInfo info(path);
        if (!info.isFile() && !info.isDir()) {
            // A missing target falls back to its parent folder. The trailing separator has to go
            // first: for "/a/b/" QFileInfo would name "/a/b" itself as the parent, without it the
            // answer is "/a".
            const QString parent = QFileInfo(WithoutTrailingSeparator(path)).absolutePath();
            // One level up can already lie outside the bound root, so the parent is checked again.
            if (!QFileInfo(parent).isDir() || !IsBelowBoundRoot(aRoots, parent)) {
                Log(QStringLiteral("PublicFiles.OpenNetPath no file or directory ") + PubQuoted(path));
                ShowPublicFilesWarning(PublicNotFoundMessage(path));
                return false;
            }
            path = parent;
        }
    }
    // Selecting applies to files only. A directory, or the parent taken above, is opened instead.
    if (select && QFileInfo(path).isFile())
        return OpenFolderAndSelect(path);
    // Failure to open is thrown, not returned: OpenPathByPublicFiles catches it on its thread,
    // while direct callers of OpenNetPath must expect it.
    if (!ShellExOpenFolder(path, QString(), QString(), tsdsShow, false))
        throw Exception(QStringLiteral("Не удалось открыть ") + PubQuoted(path));
    return true;
}

bool TPublicFiles::EstablishConnection(const QString &aPath)
{
    QString path = aPath;
    FileSysInfo()->correctPathForWindows(path);
    // Connects the part before the last separator, so a caller can pass the path of a file.
    path = CutAtLastSeparator(path);
    Log(QStringLiteral("PublicFiles.EstablishConnection root path now = ") + path);
    QString error;
    const int r = ConnectPublicPath(path, error);
    if (r <= 0)
        Log(QStringLiteral("PublicFiles.EstablishConnection failed error=") + error);
    // A cancelled connection (0) counts as not connected, the same as a failure (-1).
    return r == 1;
}

// ---------------------------------------------------------------- settings and the bus

void TPublicFiles::Reload()
{
    reloadInfoFrom(FCatalogClient, true, false);
    AfterReload();
}

void TPublicFiles::ReloadIni()
{
    // AfterReload does not run here, so subscribers hear nothing and no reloaded message is
    // posted; OnKYTMessage updates the hot button itself where needed.
    reloadInfoFrom(FCatalogClient, false, true);
}

void TPublicFiles::AfterReload()
{
    // An exception from a subscriber is logged, so the hot button and the posted message still
    // follow.
    FSubscrChanging.RunGuarded(
        [] { LogException(QStringLiteral("TPublicFiles.SubscrChanging"), std::current_exception()); }, this);
    UpdateHotButtonInfo(hbMyPubFolder);
    PostKYTMessage(kSettingsReloadedMsg, kSettingsReloadedWParam, 0);
}

void TPublicFiles::OnKYTMessage(TComponent *, TMessage &aMsg)
{
    try {
        if (aMsg.Msg == RM_USER_CHANGED || aMsg.Msg == RM_LOAD_SETTINGS) {
            ReloadIni();
            if (aMsg.Msg == RM_USER_CHANGED)
                UpdateHotButtonInfo(hbMyPubFolder);
        } else if (aMsg.Msg == RM_KYTSETTINGS_CHANGED && FCatalogClient) {
            // Changed addresses alone refresh only the VPN usage; changed DARVO_SETTINGS also
            // reload the folders. With both changed the count is 2, yet ReloadVPNUsage runs once,
            // after the reload.
            int count = GetIsSettingsElementChanged(FCatalogClient, QStringLiteral("REALTY_URLS")) ? 1 : 0;
            if (GetIsSettingsElementChanged(FCatalogClient, QStringLiteral("DARVO_SETTINGS"))) {
                Reload();
                ++count;
            }
            if (count > 0) {
                Log(QStringLiteral("ReloadVPNUsage from RM_KYTSETTINGS_CHANGED"));
                ReloadVPNUsage(FCatalogClient);
            }
        }
    } catch (...) {
        LogException(QStringLiteral("TPublicFiles.OnKYTMessage"), std::current_exception());
    }
}

// ---------------------------------------------------------------- actions

Integer TPublicFiles::FolderImage(bool aShared)
{
    // The reference points at the cached field, so the image is looked up once per kind. A failed
    // lookup leaves -1, and the next request tries again.
    Integer &index = aShared ? FSharedCommonFolderImageIndex : FSharedFolderImageIndex;
    if (index < 0) {
        try {
            index = GetResourceImageIndex(aShared ? QStringLiteral("SVG_DARVO_FILES2P_YELLOW") : QStringLiteral("SVG_DARVO_FILES_ICON_YELLOW"),
                                          0, 16);
        } catch (...) {
            index = -1;
        }
    }
    return index;
}

namespace {

// "actRunPublicSectionFolder": the active department or organisation, the active user's
// department, or with no active element the department most users of the set share; offered
// when it belongs to the current user's organisation and has a folder.
void PublicSectionActionState(TPublicFiles &aFiles, TPublicFilesActionState &s, TDragBaseObj *aSet, TBaseElement *aMyOrg,
                              bool aAllowed, bool aEnabled)
{
    // aSet is used directly further down, so it must not be null; ActionState returns before this
    // call when it is.
    TBaseElement *active = GetActiveElementOf(aSet);
    auto *activeUser = IsUser(active) ? dynamic_cast<TUserElement *>(active) : nullptr;
    TBaseElement *section = nullptr;
    if (active && (IsDepartment(active) || IsOrganisation(active) || dynamic_cast<TSectionElement *>(active)))
        section = active;
    else if (activeUser)
        section = SectionOfUser(activeUser);
    else if (!active)
        section = aSet->GetCommonSection(false);
    // The user's own organisation passes as well as what is directly below it. An active element
    // of another kind leaves section null, and the action is not offered.
    const bool passes = section && aMyOrg && (section == aMyOrg || IsBelowOrg(section, aMyOrg));
    if (passes) {
        const QString prefix = IsOrganisation(section) ? QStringLiteral("Файлы организации ")
                               : IsDepartment(section) ? QStringLiteral("Файлы отдела ")
                                                       : QStringLiteral("Файлы группы ");
        s.Caption = prefix + GetElementQuotedViewName(section);
        // An organisation has no section folder of its own: its files are the common folder that
        // "actRunAllPublicFolder" opens.
        s.Folder = IsOrganisation(section) ? aFiles.getAllFolder() : aFiles.getSectionFolder(aFiles.ElementIDText(section));
        // The organisation is marked deleted: the folder is named but refused.
        if (aMyOrg->IsDeleted())
            s.Refusal = prefix + QStringLiteral(" недоступны из-за несоответствия основной организации!");
    }
    // A section without an id text gives no folder: the action is not offered.
    s.Visible = aAllowed && passes && !s.Folder.isEmpty();
    s.Enabled = aEnabled && passes && !s.Folder.isEmpty();
}

} // namespace

// Only works out the state and leaves the action itself alone, so a menu update and a run share
// the same rules.
TPublicFilesActionState TPublicFiles::ActionState(const QString &aName, TDragBaseObj *aSet, bool aRunNow)
{
    TPublicFilesActionState s;
    if (!IsPublicFilesAction(aName))
        return s;
    s.Handled = true;
    // Must come before any folder getter, as it refreshes the root they build on.
    const bool allowed = Allowed();
    const bool enabled = Enabled();
    TUserElement *me = CurrentUser();
    TBaseElement *myOrg = me ? me->OrgElement() : nullptr;
    TBaseElement *active = GetActiveElementOf(aSet);
    auto *activeUser = IsUser(active) ? dynamic_cast<TUserElement *>(active) : nullptr;
    const QString refusalOrg = QStringLiteral("Общие файлы доступны только пользователям с одной и той же основной организацией!");
    auto sameMainOrg = [&] {
        if (!activeUser)
            return false;
        // Both users must point to the very same organisation element, and it must not be deleted.
        // Otherwise the web organisation tree can still let the user through.
        if (myOrg && !myOrg->IsDeleted() && myOrg == activeUser->OrgElement())
            return true;
        return InWebOrgTree(active);
    };

    if (aName == QLatin1String("actRunAllPublicFolder")) {
        s.Caption = QStringLiteral("Файлы организации");
        if (myOrg)
            s.Caption += QLatin1Char(' ') + GetElementQuotedViewName(myOrg);
        s.Visible = allowed;
        s.Enabled = enabled;
        s.Folder = getAllFolder();
    } else if (aName == QLatin1String("actRunPublicUserFolder") || aName == QLatin1String("actRunPublicFolderWithUser")) {
        // Still reported as handled, with the other fields left at their defaults.
        if (!aSet)
            return s;
        const bool shared = aName == QLatin1String("actRunPublicFolderWithUser");
        const bool isMe = activeUser && me && activeUser == me;
        // Sharing files with oneself is hidden in menus only; when run directly, the action is not
        // stopped here.
        s.Visible = allowed && !(shared && isMe && !aRunNow);
        s.Enabled = enabled && activeUser;
        if (activeUser) {
            if (shared) {
                s.Caption = QStringLiteral("Общие файлы с ") + GetElementQuotedViewName(activeUser);
                s.Folder = me ? getFolderWithUser(ElementIDText(me), ElementIDText(activeUser)) : QString();
            } else {
                // "+" binds tighter than "?:", so the quoted name follows only the second text.
                s.Caption = isMe ? QStringLiteral("Мои файлы") : QStringLiteral("Файлы ") + GetElementQuotedViewName(activeUser);
                s.Folder = getUserFolder(ElementIDText(activeUser));
                s.ForceFolder = getForceDirectory(activeUser);
            }
            // A refusal does not hide or disable the action: the user can click it and is then
            // told why it will not open.
            if (!isMe && !sameMainOrg())
                s.Refusal = refusalOrg;
        }
    } else if (aName == QLatin1String("actRunPublicSectionFolder")) {
        if (!aSet)
            return s;
        PublicSectionActionState(*this, s, aSet, myOrg, allowed, enabled);
    } else if (aName.startsWith(QLatin1String("actRunMyPublicFolder"))) {
        if (!FCatalogClient)
            return s;
        // Offered unless the NOTFORMEE form finds the current user himself as the active element,
        // where the user folder action already gives the same folder. With no active element it
        // stays offered.
        bool notForMe = true;
        if (aName.endsWith(QLatin1String("NOTFORMEE")))
            notForMe = !(active && me && active == me);
        s.Caption = QStringLiteral("Мои файлы");
        s.Visible = allowed && notForMe;
        s.Enabled = enabled && me;
        if (me) {
            s.Folder = getUserFolder(ElementIDText(me));
            s.ForceFolder = getForceDirectory(me);
        }
    } else { // the current user's own department
        if (!FCatalogClient)
            return s;
        // Unlike the previous branch, the NOTFORMEE form here needs an active user, and one from
        // another section; without one the action is not offered.
        bool notForMe = true;
        if (aName.endsWith(QLatin1String("NOTFORMEE")))
            notForMe = activeUser && me && SectionOfUser(activeUser) != SectionOfUser(me);
        TBaseElement *section = notForMe && me ? SectionOfUser(me) : nullptr;
        // When the user's section is the organisation itself the action does not apply. A missing
        // organisation also ends here, since IsBelowOrg gives false for null.
        const bool applies = section && IsBelowOrg(section, myOrg) && section != myOrg;
        if (applies) {
            s.Caption = QStringLiteral("Файлы") + (IsDepartment(section) ? QStringLiteral(" отдела ") : QStringLiteral(" группы ")) +
                        GetElementQuotedViewName(section);
            s.Folder = getSectionFolder(ElementIDText(section));
        }
        s.Visible = allowed && applies && !s.Folder.isEmpty();
        s.Enabled = enabled && applies && !s.Folder.isEmpty();
    }
    // An action without a caption would show as an empty menu item.
    if (s.Caption.isEmpty())
        s.Visible = false;
    s.ImageIndex = FolderImage(aName == QLatin1String("actRunPublicFolderWithUser"));
    return s;
}

void TPublicFiles::OnDetectActionHandler(TBasicAction *aAction, TComponent *, TDragBaseObj *aDragObj, bool aRunNow,
                                         bool &aHandled)
{
    auto *action = dynamic_cast<TAction *>(aAction);
    if (!action || !IsPublicFilesAction(action->Name))
        return;
    // Set before the work starts, so the action counts as handled even if working out its state
    // throws.
    aHandled = true;
    try {
        const TPublicFilesActionState s = ActionState(action->Name, aDragObj, aRunNow);
        // This pass only dresses the action for display. A run works out the state afresh and does
        // not rely on what the menu last showed.
        if (!aRunNow) {
            action->SetCaption(s.Caption);
            action->SetImageIndex(s.ImageIndex);
            action->SetEnabled(s.Enabled);
            action->SetVisible(s.Visible);
            return;
        }
        if (!s.Visible || !s.Enabled || s.Folder.isEmpty())
            return;
        // Comes after the visibility test, so a refusal is shown only for an action the user could
        // actually choose.
        if (!s.Refusal.isEmpty()) {
            ShowPublicFilesWarning(s.Refusal);
            return;
        }
        Execute(s.Folder, s.ForceFolder);
    } catch (...) {
        LogException(QStringLiteral("TPublicFiles.OnDetectActionHandler"), std::current_exception());
    }
}

// ---------------------------------------------------------------- the program's controller

TPublicFiles *AcquirePublicFiles()
{
    TMarksDataServices &set = TMarksDataServices::Required();
    // The count goes up after creation: if the constructor throws, no reference is left behind.
    // Each call needs one ReleasePublicFiles.
    if (!set.PublicFiles)
        set.PublicFiles = std::make_unique<TPublicFiles>();
    ++set.PublicFilesRefs;
    return static_cast<TPublicFiles *>(set.PublicFiles.get());
}

void ReleasePublicFiles()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    // A release without a matching acquire is ignored, so the count cannot go below zero.
    if (!set || set->PublicFilesRefs <= 0)
        return;
    if (--set->PublicFilesRefs == 0) {
        // The pointer is moved out first, so PublicFiles() already gives null while the destructor
        // runs and no one gets hold of a half-destroyed controller.
        std::unique_ptr<TComponent> gone = std::move(set->PublicFiles);
    }
}

TPublicFiles *PublicFiles()
{
    TMarksDataServices *set = TMarksDataServices::Current();
    // The cast relies on AcquirePublicFiles having put a TPublicFiles into this slot. Callers must
    // be ready for null.
    return set ? static_cast<TPublicFiles *>(set->PublicFiles.get()) : nullptr;
}

bool GetPublicFilesAllowed()
{
    TPublicFiles *files = PublicFiles();
    // Asking also refreshes the controller's root folder, as Allowed() does.
    return files && files->Allowed();
}

bool GetPublicFilesEnabled()
{
    TPublicFiles *files = PublicFiles();
    return files && files->Enabled();
}

bool OpenPathByPublicFiles(const QString &aPath, bool aFolderOnly)
{
    const QString path = DropFileScheme(aPath);
    TPublicFiles *files = PublicFiles();
    // The controller only has to exist at this point; the open itself does not use it.
    if (!files) {
        ShowPublicFilesWarning(PublicNoControllerMessage(path));
        return false;
    }
    // The thread takes the roots and the keys as they are now, and never the controller.
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    // The keys must be read now: by the time the thread runs, the user may have let go of Ctrl,
    // and the thread may not ask.
    const bool ctrl = TThread::IsMainThread() && (UpdateExActionShiftState() & (ssShift | ssAlt | ssCtrl)) == ssCtrl;
    TOtherNonStopThread::Create([roots, path, aFolderOnly, ctrl] {
        try {
            TPublicFiles::OpenNetPathWith(*roots, path, aFolderOnly, ctrl);
        } catch (...) {
            QString text = QStringLiteral("Не удалось открыть ") + PubQuoted(path);
            try {
                // Rethrown only to read the message. Once this inner block has ended,
                // current_exception() is again the failure of the open, so the log below gets the
                // right one.
                std::rethrow_exception(std::current_exception());
            } catch (const std::exception &e) {
                text += QStringLiteral("\r\n") + QString::fromUtf8(e.what());
            } catch (...) {
                // Not a standard exception: the text says only that the file did not open.
            }
            LogException(QStringLiteral("OpenPathByPublicFiles"), std::current_exception());
            // Called from the thread, this is queued to the main thread, where dialogs belong.
            ShowPublicFilesWarning(text);
        }
    });
    // True means the thread was started, not that the path opened; a later failure reaches the
    // user as a warning.
    return true;
}
