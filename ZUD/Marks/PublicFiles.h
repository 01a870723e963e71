#pragma once
// The organisation's shared ("public") folders for the user: the organisation's folder, a
// user's own folder, the folder two users share, a department's folder and a task's folder,
// offered as eight named actions of the shared action list and opened for the user.
//
// On this system a Windows share is reached through the folder the user bound locally (a
// mounted share): the canonical path is rewritten to it, the folder is made when missing and
// shown through the desktop opener. A "\\server" path without a bound folder cannot be
// connected; when the organisation has a WebDAV root the folder opens in the main window's
// shared-folder view instead ("webdav:force?" / "webdav:select?" and the address), holding
// Ctrl alone asks for that view at once. Shortcut files (".lnk") are never followed or run.
// A local path is only opened when it lies below the bound root.
//
// One reference-counted controller (AcquirePublicFiles / ReleasePublicFiles), held by the
// marks' data set: the contacts window holds it for its lifetime and gives it the catalogue
// client, other windows around their use. Everything runs on the main thread except
// OpenNetPath and EstablishConnection, which read an immutable copy of the roots and may run
// on a background thread; what they show goes to the main thread.
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"
#include "platform/ui/Control.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class TBaseCatalogClient;
class TBaseElement;
class TBasicAction;
class TDragBaseObj;
class TExActionList;
class TFileSysInfoCnt;
class TKYTEvents;
class TUserElement;
struct TMessage;

// The eight action names, in the order they are registered.
extern const std::array<const char *, 8> kPublicFilesActionNames;

// What an action shows for a set, and what it opens.
struct TPublicFilesActionState
{
    bool Handled = false;
    QString Caption;
    Integer ImageIndex = -1;
    bool Visible = false;
    bool Enabled = false;
    QString Folder;
    QString ForceFolder;
    // Shown as a warning instead of opening.
    QString Refusal;
};

// What the controller needs of the connection and the desktop; tests put their own in.
struct TPublicFilesEnv
{
    // A warning with an OK button (main thread).
    std::function<void(const QString &aText)> ShowWarning;
    // A "webdav:" link shown in the main window (main thread).
    std::function<void(const QString &aUrl)> ShowInMainWindow;
};

class TPublicFiles : public TComponent
{
public:
    explicit TPublicFiles(TComponent *aOwner = nullptr);
    ~TPublicFiles() override;

    TBaseCatalogClient *CatalogClient() const { return FCatalogClient; }
    // A new client resets Enabled and reloads the settings element.
    void SetCatalogClient(TBaseCatalogClient *aValue);
    // Takes the canonical root into RootFolder and answers whether shared folders are set up.
    bool Allowed();
    // Allowed, remembered.
    bool Enabled();
    const QString &RootFolder() const { return FRootFolder; }
    // Department and group folders named by their "darvo_id" tag (off: no setting turns it on).
    bool UseDarvoId = false;

    // The folders below RootFolder (empty when an id text is missing or the result would leave
    // the root).
    QString getAllFolder() const;
    QString getUserFolder(const QString &aUserIDAsStr) const;
    QString getFolderWithUser(const QString &aOwnIDAsStr, const QString &aUserIDAsStr) const;
    QString getSectionFolder(const QString &aSectionIDAsStr) const;
    QString getTaskFolder(const QString &aTaskStrID) const;
    // The user's incoming folder; empty for an element that is not a user.
    QString getForceDirectory(TBaseElement *aElement) const;
    // The folder the current user shares with a user.
    QString getCommonDirectoryWith(TBaseElement *aElement) const;
    // The id text of an element for folder names.
    QString ElementIDText(TBaseElement *aElement) const;

    // Opens a shared folder (made with its parents, and the force folder too, when missing).
    bool Execute(const QString &aFolder, const QString &aForceFolder);
    // Opens a file or folder path, showing the file in its folder when aSelect. Any thread.
    bool OpenNetPath(const QString &aPath, bool aSelect);
    // Connects the folder that holds a path; true only when it is reachable. Any thread.
    bool EstablishConnection(const QString &aPath);
    // OpenNetPath over the roots given (aCtrl: Ctrl alone was held); it hands what it shows
    // to the main thread and never touches the controller, which may go meanwhile.
    static bool OpenNetPathWith(const TFileSysInfoCnt &aRoots, const QString &aPath, bool aSelect, bool aCtrl);

    // Reloads the settings element and tells everyone (SubscrChanging, the hot bar's button,
    // bus message 3030 with wParam 7); ReloadIni the user's bound folder only.
    void Reload();
    void ReloadIni();
    // Run after every reload of the settings element.
    TEventList<TComponent *> &SubscrChanging() { return FSubscrChanging; }

    TPublicFilesActionState ActionState(const QString &aName, TDragBaseObj *aSet, bool aRunNow);
    void OnDetectActionHandler(TBasicAction *aAction, TComponent *aTarget, TDragBaseObj *aDragObj, bool aRunNow,
                               bool &aHandled);

    // The shift state Execute reads (the action list's, unless a test sets it).
    std::function<TShiftState()> ShiftState;
    TPublicFilesEnv Env;

    // The bus message posted after each reload, and its wParam.
    static constexpr UINT kSettingsReloadedMsg = 3030;
    static constexpr WPARAM kSettingsReloadedWParam = 7;

protected:
    void Notification(TComponent *aComponent, TOperation aOperation) override;

private:
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void AfterReload();
    bool CtrlAlone() const;
    static bool TryWebDav(const TFileSysInfoCnt &aRoots, const QString &aPath, const QString &aKind);
    static void LogCheckVPN(const QString &aPath, const QString &aCaller);
    TUserElement *CurrentUser() const;
    Integer FolderImage(bool aShared);

    std::unique_ptr<TKYTEvents> FKytEvents;
    TExActionList *FExActionList = nullptr;
    TBaseCatalogClient *FCatalogClient = nullptr;
    QString FRootFolder;
    bool FEnabled = false;
    Integer FSharedFolderImageIndex = -1;
    Integer FSharedCommonFolderImageIndex = -1;
    bool FResImagesAcquired = false;
    TEventList<TComponent *> FSubscrChanging;
    TLifetime FLifetime;
};

// The program's controller, made by the first acquire; the last release frees it.
TPublicFiles *AcquirePublicFiles();
void ReleasePublicFiles();
// The controller while it lives, else nullptr.
TPublicFiles *PublicFiles();
// Allowed / Enabled of the controller; false without one.
bool GetPublicFilesAllowed();
bool GetPublicFilesEnabled();
// Opens a path ("file:" removed) on a background thread through the controller; without a
// controller warns and answers false.
bool OpenPathByPublicFiles(const QString &aPath, bool aFolderOnly);
// A warning (OK button) and a link shown in the main window, through the controller's
// environment; from any thread (carried out on the main thread).
void ShowPublicFilesWarning(const QString &aText);
void ShowPublicFilesInMainWindow(const QString &aUrl);

// Holds the controller for a scope (acquire ... release).
class TPublicFilesRef
{
public:
    TPublicFilesRef() : FFiles(AcquirePublicFiles()) {}
    ~TPublicFilesRef() { ReleasePublicFiles(); }
    TPublicFilesRef(const TPublicFilesRef &) = delete;
    TPublicFilesRef &operator=(const TPublicFilesRef &) = delete;
    TPublicFiles *operator->() const { return FFiles; }
    TPublicFiles *Get() const { return FFiles; }

private:
    TPublicFiles *FFiles;
};
