#pragma once
// What the shell asks of the parts of the program built apart from it: the embedded browser
// runtime and the updater (notices and web content), the contacts and main windows, the
// named actions, the catalogue views, the unread-messages indicator, the service
// notifications, and the shell's own pieces that come with their windows (tray
// notifications, hang watcher, usage counter, settings window, main-window action set,
// support mail). One object answers for all of them: the program fills in a descendant at
// start-up (program/ProgramLinks), tests fill in their own. This base is what the shell
// gets while a part does not exist: nothing happens, and where the user would have seen
// something the log says what was left out.
//
// A release may come without its acquire (a start that stopped early frees what it can):
// it then does nothing. Every call comes on the main thread, except PostCmdLineToFormContact
// (a background queue).
#include "ZUD/Catalog/DarvoMainStates.h"
#include "ZUD/Shell/Data/ContactsWindowParts.h"
#include "platform/Events.h"
#include "platform/WinTypes.h"

#include <QString>

#include <memory>

class TBaseCatalogClient;
class TBaseElement;
class TComponent;
class TContactList;
class TControl;
class TCustomForm;

// The icon of a tray balloon.
enum TTrayBalloonIcon { tbiNone, tbiInfo, tbiWarning, tbiError };

class TShellLinks
{
public:
    virtual ~TShellLinks() = default;

    // --- start of the program (before the single-instance test)
    // True when "-SUPPORTMAIL" is among the parameters: the log has been mailed (or could not
    // be) and the program ends.
    virtual bool SendSupportMailIfAsked();
    // False when this process was a sub-process of the browser runtime that has done its
    // work, or the runtime could not start: the program ends.
    virtual bool StartBrowserRuntime() { return true; }
    virtual void StopBrowserRuntime() {}

    // --- the catalogue views' container (made first, bound to the catalogue client)
    virtual void CreateCatViewContainer() {}
    virtual void BindCatViewContainer(TBaseCatalogClient *aClient) {}
    virtual void FreeCatViewContainer() {}
    // --- the shared 16-pixel resource images
    virtual void AcquireResImages() {}
    virtual void ReleaseResImages() {}
    // --- the named actions
    virtual void AcquireExActionList() {}
    virtual void ReleaseExActionList() {}
    // Runs a named action on the element set of the focused control; false when none ran.
    virtual bool RunExActionOnFocus(const QString &aAction);
    // --- the service-notification controller and the unread-messages indicator
    virtual void CreateUserCallBack() {}
    virtual void FreeUserCallBack() {}
    virtual void AcquireUnreadMsgsIndicator() {}
    virtual void ReleaseUnreadMsgsIndicator() {}
    // --- the shared folders' controller: the contacts window holds it for its lifetime (made
    // before its menus, so that they find the folder actions) and gives it the client
    virtual void AcquirePublicFiles(TBaseCatalogClient *aClient) {}
    virtual void ReleasePublicFiles() {}
    // --- the updater
    virtual void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) {}
    virtual void ReleaseAutoUpdater() {}
    // The updater as the About window uses it. Without one: no update is known, a check on
    // demand is finished at once (nothing to wait for) and the rest does nothing.
    // An installable update with a download address is known, and its version caption.
    virtual bool GetAppHasUpdate() const { return false; }
    virtual QString AppUpdVerCaption() const { return QString(); }
    // Why the last check brought no answer (one line); empty when the server answered.
    virtual QString AppUpdateCheckFailure() const { return QString(); }
    // A forced check in the background (each showing of the About window).
    virtual void StartAppVersionCheck() {}
    // A window's check on demand: true when the result is known now (then, with
    // aShowResult, shown); false when the window is told later with WM_USER+1013.
    virtual bool CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool aShowResult) { return true; }
    virtual void ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm) {}
    virtual void RunAppUpdate(TCustomForm *aExceptForm) {}
    // --- the main-window action set
    virtual void AcquireKYTMDarvoManager() {}
    virtual void ReleaseKYTMDarvoManager() {}
    // --- the hang watcher and the usage counter
    // The shell's own hang watcher.
    virtual void AcquireHungChecker();
    virtual void RemoveRefHungChecker();
    virtual void CreateUsageStatistics() {}
    virtual void FreeUsageStatistics() {}
    // The run ended well (the session ends with the system's consent).
    virtual void StoreLastGoodRun() {}
    // Another user signs in; the settings file is still the old user's.
    virtual void UsageCounterUserChanging() {}
    // --- the settings window
    virtual void CloseParamsForm() {}
    // Opens the settings window at a page (the sign-in window's proxy button: page 10).
    virtual void ShowParamsForm(Integer aPage, Integer aSubPage) {}
    // The voice page's test of a call sound: plays the WAV file on the named device through
    // the phone's own player, stopping the test sound before. False without that player
    // (the sound devices then play the file themselves).
    virtual bool PlayTestSound(const QString &aFileName, const QString &aDevice) { return false; }
    // --- the user interface services
    // Switches the log lines of form scaling on or off ("logscaling" of the settings).
    virtual void SetLogFormScaling(bool aValue) {}
    // Opens the program's event-log window.
    virtual void ShowLogForm() {}

    // --- tray notifications
    // The tray icon's single click, its immediate click (before a double click could follow)
    // and its double click (reached when no notification waits).
    virtual void AcquireInformers(const TNotifyEvent &aClick, const TNotifyEvent &aClickNoWait, const TNotifyEvent &aDblClick) {}
    virtual void ReleaseInformers() {}
    virtual void SetTrayHint(const QString &aHint) {}
    virtual QString TrayHint() const { return QString(); }
    virtual void ReAddTrayIcon();
    virtual void HideTrayBalloonHint() {}
    virtual void ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon aIcon, Integer aSeconds);
    // The tray icon animates while the session connects.
    virtual void SetTrayAnimate(bool aValue) {}
    // --- the usage counter's daily check, the auto-away controller, the settings window
    virtual void TryRunUsageCounter() {}
    virtual void SetAutoAwayEnabled(bool aValue) {}
    virtual void RefreshParamsFormUpdateInfo() {}

    // --- the contacts window and the new main window
    virtual bool FormContactExists() const { return false; }
    // Makes the contacts window when missing and sets it up.
    virtual void EnsureFormContact();
    virtual void FreeFormContact() {}
    // The services the contacts window makes in their order when it is made and ends in the
    // reverse order when it ends (the message manager, the typing manager, the history
    // window); a service made before stays made.
    // Opens the conversation with a person (the contact tree's double click).
    virtual void OpenContactConversation(Integer aUserID) {}
    // The phone: whether it may show its items (a phone controller allowing the phone and
    // voice), and the phone on top dialling a number of an element.
    virtual bool PhoneItemsShown() const { return false; }
    virtual void DialOnPhone(const QString &aNumber, TBaseElement *aElement) {}
    virtual void CreateContactsWindowService(TContactsWindowService aService) {}
    virtual void FreeContactsWindowService(TContactsWindowService aService) {}
    // The window's parts built apart from it: none while the program has no such part.
    virtual std::unique_ptr<TCatalogViewerLink> MakeCatalogViewer() { return nullptr; }
    virtual std::unique_ptr<TContactsHotBar> MakeContactsHotBar() { return nullptr; }
    // The window's contact list takes over the user (aUserFolder holds his settings).
    virtual void ContactListUserChanged(Cardinal aUserID, const QString &aUserFolder) {}
    // Acts on the page and window switches of the program-wide current command line.
    virtual void AppProcessCurrentCmdLine(bool aFromOtherInstance);
    // Posts the window the program's own command line (any thread).
    virtual void PostCmdLineToFormContact() {}
    // What the contacts window's switches and menus reach beyond the shell: the main
    // windows' page switches ("-MESSAGES"...), the notes, the phone window, the About
    // window, the catalogue window. Without the part the log says what was left out.
    virtual void MainWindowsStartUpSwitches(const QString &aCmdLine);
    virtual void ShowNoteDesktop();
    virtual void EditNote(Integer aNoteID);
    virtual void ShowSearchNotes();
    virtual void ShowSipPhone();
    virtual void ShowAboutForm();
    virtual void ShowCatalogWindow();
    // The contact list keeps its state for the next run (failures are its own).
    virtual void PrepareContactListForExit() {}
    // The window's contact list (nullptr without the window).
    virtual TContactList *FormContactContactList() const { return nullptr; }
    // The window's widget, left out of a close of the forms on a change of user.
    virtual TComponent *FormContactForm() const { return nullptr; }
    // The tray's view of the window: one click acting as a double click, topmost, shown.
    virtual bool FormContactOneClickMode() const { return false; }
    virtual bool FormContactTopMost() const { return false; }
    virtual bool FormContactVisible() const { return false; }
    virtual void SetFormContactVisible(bool aValue) {}
    // The tray's single click with a member signed in: the window's open menu when the user
    // asked for it ("ChMenuByOneClick").
    virtual void FormContactTrayClick() {}
    // The first window above the contacts window (0 when none covers it).
    virtual HWND FormContactCoveredBy() const { return 0; }
    virtual void NewMainWindowGoOnTop() {}
    // Opens the new main window (making it) on a page, for an element or none; with
    // aKeepState an open window keeps its main state and only selects the element.
    virtual void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                                  const QString &aParams, bool aKeepState);
    // The indicator picture of two unread counts (the history window's unit draws it) in the
    // shared image set of 16 pixels (20 with aLarge), made on first use; -1 without it.
    virtual Integer ForumIndicationsImage(Integer aFirstCount, Integer aSecondCount, bool aLarge) { return -1; }
    // The unread notices of a followed channel as the boards' unread counts have them; -1
    // when they are not known here (the channel's own count is shown then).
    virtual Integer UnreadNoticesFor(TBaseElement *aChannel) { return -1; }

    // Log upload: sends the program's logs with the login and subject given to the
    // administration host; true when the server took them, else false with the reason (the
    // log has it too, the address without its token).
    virtual bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError);
    // The fallback when an upload failed: the program starts itself to mail the log.
    virtual void RunSupportMailer();
};

// The program-wide current command line: the program's own parameters, or those a later
// start handed over. Main thread.
QString CurrentCmdLine();
void SetCurrentCmdLine(const QString &aValue);
