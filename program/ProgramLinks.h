#pragma once
// What the shell asks of the rest of the program, as far as those parts exist in this build:
// the service-notification controller, and the contacts window with the data it holds: the
// contact list with its road for received messages, the user's history database (switched
// at every change of user) and the synchronised online objects (these run without the
// window where there is no user interface). Filled into the shell's set by the application object.
#include "ZUD/Shell/Data/ShellFeatureLinks.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"

#include <memory>

class TBaseCatContainer;
class TPlayTelephonyEvents;
class TContactList;
class TExActionHooks;
class THistoryDatabase;
class TKYTEvents;
class TKYTUserCallBack;
class TMsgController;
class THistoryDBOwner;
class TFormHistory;
class TProgramHistoryWindow;
class TAllDarvoManagerLinks;
class TDarvoManagerLinks;
class TAutoUpdater;
class TDWRFMessageForm;
struct TPendingUpdate;
class TControl;
class TCustomForm;
class TUsageStatistics;

class TCatalogViewer;

class TProgramLinks : public TAllShellLinks
{
public:
    TProgramLinks();
    ~TProgramLinks() override;

    // The catalogue views' container: made first, bound to the catalogue client, freed
    // with the hidden main form.
    void CreateCatViewContainer() override;
    void BindCatViewContainer(TBaseCatalogClient *aClient) override;
    void FreeCatViewContainer() override;
    TBaseCatContainer *CatViewContainer() const override { return FCatViews.get(); }
    // The shell's hang watcher.
    void AcquireHungChecker() override;
    void RemoveRefHungChecker() override;

    void CreateUserCallBack() override;
    // The read-by-recipient indicator with its tray notice.
    void AcquireUnreadMsgsIndicator() override;
    void ReleaseUnreadMsgsIndicator() override;
    void FreeUserCallBack() override;

    // The tray notifications and their tray icon.
    void AcquireInformers(const TNotifyEvent &aClick, const TNotifyEvent &aClickNoWait, const TNotifyEvent &aDblClick) override;
    void ReleaseInformers() override;
    void SetTrayHint(const QString &aHint) override;
    QString TrayHint() const override;
    void ReAddTrayIcon() override;
    void HideTrayBalloonHint() override;
    void ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon aIcon, Integer aSeconds) override;
    void SetTrayAnimate(bool aValue) override;

    void SetLogFormScaling(bool aValue) override;
    // The idle watcher of the status controller, and the daily usage counter
    // (program/ProgramAutoAway.cpp).
    void SetAutoAwayEnabled(bool aValue) override;
    void CreateUsageStatistics() override;
    void FreeUsageStatistics() override;
    void StoreLastGoodRun() override;
    void UsageCounterUserChanging() override;
    void TryRunUsageCounter() override;
    TUsageStatistics *UsageStatistics() const { return FUsageStatistics.get(); }
    // The named actions (with the sign-in on activation) and the main-window action set.
    void AcquireExActionList() override;
    void ReleaseExActionList() override;
    bool RunExActionOnFocus(const QString &aAction) override;
    void AcquireKYTMDarvoManager() override;
    void ReleaseKYTMDarvoManager() override;

    bool FormContactExists() const override { return FContacts != nullptr; }
    void EnsureFormContact() override;
    void FreeFormContact() override;
    void CreateContactsWindowService(TContactsWindowService aService) override;
    // The shared folders' controller (program/ProgramPublicFiles.cpp).
    void AcquirePublicFiles(TBaseCatalogClient *aClient) override;
    void ReleasePublicFiles() override;
    std::unique_ptr<TContactsHotBar> MakeContactsHotBar() override;
    // The catalogue window's controller, made with the contacts window.
    std::unique_ptr<TCatalogViewerLink> MakeCatalogViewer() override;
    void ShowCatalogWindow() override;
    TCatalogViewer *CatalogViewer() const { return FCatalogViewer; }
    void FreeContactsWindowService(TContactsWindowService aService) override;
    void ShowLogForm() override;
    // "-SUPPORTMAIL": the mail, and on failure the question in the toolkit's dialog.
    bool SendSupportMailIfAsked() override;
    // The log upload and the support mailer of the shell.
    bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError) override;
    void RunSupportMailer() override;
    void OpenContactConversation(Integer aUserID) override { OpenConversation(aUserID, false); }
    bool PhoneItemsShown() const override;
    void DialOnPhone(const QString &aNumber, TBaseElement *aElement) override;
    void ContactListUserChanged(Cardinal aUserID, const QString &aUserFolder) override;
    // The program ends while the user is still signed in.
    void PrepareContactListForExit() override;
    // A later start handed its command line over: the signed-in user's contacts window comes
    // forward (shown when hidden), as the user asked for the program.
    void AppProcessCurrentCmdLine(bool aFromOtherInstance) override;
    void PostCmdLineToFormContact() override;
    void FormContactTrayClick() override;
    void MainWindowsStartUpSwitches(const QString &aCmdLine) override;
    TContactList *FormContactContactList() const override;
    TComponent *FormContactForm() const override;
    bool FormContactTopMost() const override;
    bool FormContactOneClickMode() const override;
    // The first of the program's windows above the shown contacts window (0: none covers it).
    HWND FormContactCoveredBy() const override;
    bool FormContactVisible() const override;
    void SetFormContactVisible(bool aValue) override;

    TContactList *ContactList() const;
    THistoryDatabase *History() const;

    // The conversation history of an element opens in the history window while there is no
    // main window; everything else goes to the shell's default.
    void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                          const QString &aParams, bool aKeepState) override;
    void NewMainWindowGoOnTop() override;
    // The notes' windows while a user is signed in (the windowless contacts make the notes).
    void ShowNoteDesktop() override;
    void EditNote(Integer aNoteID) override;
    void ShowSearchNotes() override;
    // The phone window opens through the phone's named action.
    void ShowSipPhone() override;
    // The unread indicator of the channel menus, drawn by the history window's unit.
    Integer ForumIndicationsImage(Integer aFirstCount, Integer aSecondCount, bool aLarge) override;
    Integer UnreadNoticesFor(TBaseElement *aChannel) override;
    // The history window (nullptr before the contacts exist or without a user interface).
    TFormHistory *HistoryForm() const;
    // Opens the conversation with a user (the messages' OpenFormForUser); in the background
    // only where a conversation window is on the screen already.
    void OpenConversation(Integer aUserID, bool aInBackground);
    bool ConversationWindowShown() const;

    // The version check and the update: the updater is made again at each user change.
    void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) override;
    void ReleaseAutoUpdater() override;
    TAutoUpdater *AutoUpdater() const { return FUpdater.get(); }
    // Fetches the offered update with its progress window; a package whose signature holds
    // ends the program (every window but aExceptForm closes) and is applied at its end.
    void RunAppUpdate(TCustomForm *aExceptForm) override;
    // A window's "check for updates": true when the result is known now (no updater), else the
    // check is queued with aForm as the window told when it ends (WM_APP_VERSION_CHECKED); that
    // window then calls ShowAppUpdateDialog. aControl is the window's check control.
    bool CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool aShowResult) override;
    // The check's result over aForm: "no new versions" (closing itself), or the question whose
    // Yes starts the update keeping aForm.
    void ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm) override;
    bool GetAppHasUpdate() const override;
    QString AppUpdVerCaption() const override;
    QString AppUpdateCheckFailure() const override;
    void StartAppVersionCheck() override;
    // "О программе" of the menus: the one About window, filled and brought forward.
    void ShowAboutForm() override;
    // The settings window over the program-wide file and, for a real user, his "profile.ini";
    // a change of servers or proxy reloads the main form's server list.
    void ShowParamsForm(Integer aPage, Integer aSubPage) override;
    void CloseParamsForm() override;
    void RefreshParamsFormUpdateInfo() override;
    // Through the phone's call-sound player (made at the first test).
    bool PlayTestSound(const QString &aFileName, const QString &aDevice) override;
    bool UpdateRunning() const { return FUpdateFetch != nullptr; }
    bool UpdatePending() const { return FPendingUpdate != nullptr; }
    TDWRFMessageForm *UpdateProgressForm() const { return FUpdateProgress; }
    // After the event loop: the installer starts, which waits for this process to end and
    // then writes the package, checked again, into the program's folder.
    void ApplyPendingUpdate();
    // The build's update key and the folder an update goes into (tests set their own; a
    // demonstration names its key's file in KYT_UPDATE_KEY_FILE).
    QByteArray UpdatePublicKeyPem;
    QString UpdateTargetDir;
    // The installer's program and the process it waits for: this program and this process,
    // unless a test names others.
    QString UpdateInstallerPath;
    Int64 UpdateWaitPid = 0;
    // The update host of a test; the deployment's (WebUpdateHost) when empty.
    QString UpdateHost;
    // The key the packages are checked against: a test's, a demonstration's, else the build's.
    QByteArray UpdatePublicKey() const;

private:
    struct TWindowlessContacts;
    class TUpdateFetch;
    // Ends the download (program/ProgramUpdate.cpp, where the thread is known).
    struct TUpdateFetchEnd
    {
        void operator()(TUpdateFetch *aFetch) const;
    };
    // The links' own hooks in the sets (stored layouts, live notes, the log report's
    // database sizes), down once everything below is gone.
    THookRegistrations FProgramHooks;
    std::unique_ptr<TPlayTelephonyEvents> FTestSounds;
    std::unique_ptr<TAutoUpdater> FUpdater;
    std::unique_ptr<TUpdateFetch, TUpdateFetchEnd> FUpdateFetch;
    std::unique_ptr<TPendingUpdate> FPendingUpdate;
    TDWRFMessageForm *FUpdateProgress = nullptr;
    void UpdateFetchPoll();
    std::unique_ptr<TUsageStatistics> FUsageStatistics;
    std::unique_ptr<TKYTUserCallBack> FUserCallBack;
    std::unique_ptr<TBaseCatContainer> FCatViews;
    std::unique_ptr<TWindowlessContacts> FContacts;
    std::unique_ptr<TExActionHooks> FActionHooks;
    // FActionHooks in the action list while the links hold it.
    THookRegistration FActionHooksInList;
    bool FActionListAcquired = false;
    // The indicator's listener for clicks on its tray notice; set while it is acquired.
    std::unique_ptr<TKYTEvents> FIndicatorBus;
    // Its notices in the message views, while it is acquired.
    THookRegistrations FIndicatorHooks;
    // Asks the organisation tree again whenever the session has subscribed its objects.
    std::unique_ptr<TKYTEvents> FOrgTreeBus;
    // Made with the contacts, freed before them (it reads their message controller).
    std::unique_ptr<TProgramHistoryWindow> FHistoryWindow;
    // Set while the contacts window holds the catalogue window's controller.
    TCatalogViewer *FCatalogViewer = nullptr;
    class TProgramCatalogViewer;
    // What the main windows' manager asks of the program.
    std::unique_ptr<TAllDarvoManagerLinks> FDarvoLinks;
    // Made at the first need (program/ProgramMainWindowLinks.cpp).
    TDarvoManagerLinks EnsureDarvoLinks();
    void EnsureHistoryWindow();
    void FreeHistoryWindow();
    // The manager of the main windows (made with the first contacts window) and its bar on it.
    void DecorateFormContact();
    void ForgetFormContact();
    // Ends first: a call queued for later (the finished download's thread) is dropped
    // once the links are gone.
    TLifetime FLifetime;
};
