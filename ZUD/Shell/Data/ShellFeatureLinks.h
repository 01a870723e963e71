#pragma once
// What the shell asks of the parts of the program built apart from it, one small interface per
// feature: the start-up parts (catalogue views, service notifications, unread indicator, hang
// watcher), the support mail, the named actions, the updater, the usage counter, the tray,
// the shell's own windows, the contacts window's parts, the contacts window, and the windows
// beyond the shell (main windows, notes, phone, catalogue). Every method is pure: a provider
// that forgets one does not build. The program provides all of them in one object
// (program/ProgramLinks); a test provides the few it watches in a small fake. The shell holds
// them in TShellLinks (ZUD/Shell/Data/ShellLinks.h).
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
class TBaseCatContainer;
class TBaseElement;
class TComponent;
class TContactList;
class TControl;
class TCustomForm;

// What every feature's interface shares: a provider is freed through any of them.
class TFeatureLinks
{
public:
    virtual ~TFeatureLinks() = default;
};

// The icon of a tray balloon.
enum TTrayBalloonIcon { tbiNone, tbiInfo, tbiWarning, tbiError };

// The parts the main form makes at its start, before any window, and frees at its end.
class TStartUpLinks : public TFeatureLinks
{
public:
    // The catalogue views' container (made first, bound to the catalogue client); nullptr
    // before it is made.
    virtual void CreateCatViewContainer() = 0;
    virtual void BindCatViewContainer(TBaseCatalogClient *aClient) = 0;
    virtual void FreeCatViewContainer() = 0;
    virtual TBaseCatContainer *CatViewContainer() const = 0;
    // The service-notification controller and the unread-messages indicator.
    virtual void CreateUserCallBack() = 0;
    virtual void FreeUserCallBack() = 0;
    virtual void AcquireUnreadMsgsIndicator() = 0;
    virtual void ReleaseUnreadMsgsIndicator() = 0;
    // The shell's hang watcher.
    virtual void AcquireHungChecker() = 0;
    virtual void RemoveRefHungChecker() = 0;
};

// The support mail and the log upload.
class TSupportLinks : public TFeatureLinks
{
public:
    // True when "-SUPPORTMAIL" is among the parameters: the log has been mailed (or could not
    // be) and the program ends.
    virtual bool SendSupportMailIfAsked() = 0;
    // Sends the program's logs with the login and subject given to the administration host;
    // true when the server took them, else false with the reason (the log has it too, the
    // address without its token).
    virtual bool SendLogsToServer(const QString &aLogin, const QString &aSubject, QString &aError) = 0;
    // The fallback when an upload failed: the program starts itself to mail the log.
    virtual void RunSupportMailer() = 0;
};

// The named actions and the main-window action set.
class TActionLinks : public TFeatureLinks
{
public:
    virtual void AcquireExActionList() = 0;
    virtual void ReleaseExActionList() = 0;
    // Runs a named action on the element set of the focused control; false when none ran.
    virtual bool RunExActionOnFocus(const QString &aAction) = 0;
    virtual void AcquireKYTMDarvoManager() = 0;
    virtual void ReleaseKYTMDarvoManager() = 0;
};

// The updater, as the main form makes it and the About and settings windows use it.
class TUpdateLinks : public TFeatureLinks
{
public:
    virtual void AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient) = 0;
    virtual void ReleaseAutoUpdater() = 0;
    // An installable update with a download address is known, and its version caption.
    virtual bool GetAppHasUpdate() const = 0;
    virtual QString AppUpdVerCaption() const = 0;
    // Why the last check brought no answer (one line); empty when the server answered.
    virtual QString AppUpdateCheckFailure() const = 0;
    // A forced check in the background (each showing of the About window).
    virtual void StartAppVersionCheck() = 0;
    // A window's check on demand: true when the result is known now (then, with
    // aShowResult, shown); false when the window is told later with WM_USER+1013.
    virtual bool CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool aShowResult) = 0;
    virtual void ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm) = 0;
    virtual void RunAppUpdate(TCustomForm *aExceptForm) = 0;
    // The settings window's page of updates shows the check's new state.
    virtual void RefreshParamsFormUpdateInfo() = 0;
};

// The usage counter and the idle watcher.
class TUsageLinks : public TFeatureLinks
{
public:
    virtual void CreateUsageStatistics() = 0;
    virtual void FreeUsageStatistics() = 0;
    // The run ended well (the session ends with the system's consent).
    virtual void StoreLastGoodRun() = 0;
    // Another user signs in; the settings file is still the old user's.
    virtual void UsageCounterUserChanging() = 0;
    // The counter's daily check.
    virtual void TryRunUsageCounter() = 0;
    virtual void SetAutoAwayEnabled(bool aValue) = 0;
};

// The tray notifications and the tray icon.
class TTrayLinks : public TFeatureLinks
{
public:
    // The tray icon's single click, its immediate click (before a double click could follow)
    // and its double click (reached when no notification waits).
    virtual void AcquireInformers(const TNotifyEvent &aClick, const TNotifyEvent &aClickNoWait, const TNotifyEvent &aDblClick) = 0;
    virtual void ReleaseInformers() = 0;
    virtual void SetTrayHint(const QString &aHint) = 0;
    virtual QString TrayHint() const = 0;
    virtual void ReAddTrayIcon() = 0;
    virtual void HideTrayBalloonHint() = 0;
    virtual void ShowTrayBalloonHint(const QString &aTitle, const QString &aText, TTrayBalloonIcon aIcon, Integer aSeconds) = 0;
    // The tray icon animates while the session connects.
    virtual void SetTrayAnimate(bool aValue) = 0;
};

// The shell's own windows that come with the program: settings, About, event log.
class TShellWindowLinks : public TFeatureLinks
{
public:
    virtual void CloseParamsForm() = 0;
    // Opens the settings window at a page (the sign-in window's proxy button: page 10).
    virtual void ShowParamsForm(Integer aPage, Integer aSubPage) = 0;
    // The voice page's test of a call sound: plays the WAV file on the named device through
    // the phone's own player, stopping the test sound before. False without that player
    // (the sound devices then play the file themselves).
    virtual bool PlayTestSound(const QString &aFileName, const QString &aDevice) = 0;
    virtual void ShowAboutForm() = 0;
    // Switches the log lines of form scaling on or off ("logscaling" of the settings).
    virtual void SetLogFormScaling(bool aValue) = 0;
    // Opens the program's event-log window.
    virtual void ShowLogForm() = 0;
};

// The contacts window's parts built apart from it.
class TContactsWindowPartsLinks : public TFeatureLinks
{
public:
    // The services the contacts window makes in their order when it is made and ends in the
    // reverse order when it ends (the message manager, the typing manager, the history
    // window); a service made before stays made.
    virtual void CreateContactsWindowService(TContactsWindowService aService) = 0;
    virtual void FreeContactsWindowService(TContactsWindowService aService) = 0;
    virtual std::unique_ptr<TCatalogViewerLink> MakeCatalogViewer() = 0;
    virtual std::unique_ptr<TContactsHotBar> MakeContactsHotBar() = 0;
    // The shared folders' controller: the contacts window holds it for its lifetime (made
    // before its menus, so that they find the folder actions) and gives it the client.
    virtual void AcquirePublicFiles(TBaseCatalogClient *aClient) = 0;
    virtual void ReleasePublicFiles() = 0;
};

// The contacts window and the contact list it holds.
class TContactsLinks : public TFeatureLinks
{
public:
    virtual bool FormContactExists() const = 0;
    // Makes the contacts window when missing and sets it up.
    virtual void EnsureFormContact() = 0;
    virtual void FreeFormContact() = 0;
    // Opens the conversation with a person (the contact tree's double click).
    virtual void OpenContactConversation(Integer aUserID) = 0;
    // The phone: whether it may show its items (a phone controller allowing the phone and
    // voice), and the phone on top dialling a number of an element.
    virtual bool PhoneItemsShown() const = 0;
    virtual void DialOnPhone(const QString &aNumber, TBaseElement *aElement) = 0;
    // The window's contact list takes over the user (aUserFolder holds his settings).
    virtual void ContactListUserChanged(Cardinal aUserID, const QString &aUserFolder) = 0;
    // Acts on the page and window switches of the program-wide current command line.
    virtual void AppProcessCurrentCmdLine(bool aFromOtherInstance) = 0;
    // Posts the window the program's own command line (any thread).
    virtual void PostCmdLineToFormContact() = 0;
    // The contact list keeps its state for the next run (failures are its own).
    virtual void PrepareContactListForExit() = 0;
    // The window's contact list (nullptr without the window).
    virtual TContactList *FormContactContactList() const = 0;
    // The window's widget, left out of a close of the forms on a change of user.
    virtual TComponent *FormContactForm() const = 0;
    // The tray's view of the window: one click acting as a double click, topmost, shown.
    virtual bool FormContactOneClickMode() const = 0;
    virtual bool FormContactTopMost() const = 0;
    virtual bool FormContactVisible() const = 0;
    virtual void SetFormContactVisible(bool aValue) = 0;
    // The tray's single click with a member signed in: the window's open menu when the user
    // asked for it ("ChMenuByOneClick").
    virtual void FormContactTrayClick() = 0;
    // The first window above the contacts window (0 when none covers it).
    virtual HWND FormContactCoveredBy() const = 0;
};

// What the contacts window's switches and menus reach beyond the shell: the main windows
// (page switches "-MESSAGES"..., pages, unread pictures), the notes, the phone window, the
// catalogue window.
class TFeatureWindowLinks : public TFeatureLinks
{
public:
    virtual void MainWindowsStartUpSwitches(const QString &aCmdLine) = 0;
    virtual void ShowNoteDesktop() = 0;
    virtual void EditNote(Integer aNoteID) = 0;
    virtual void ShowSearchNotes() = 0;
    virtual void ShowSipPhone() = 0;
    virtual void ShowCatalogWindow() = 0;
    virtual void NewMainWindowGoOnTop() = 0;
    // Opens the new main window (making it) on a page, for an element or none; with
    // aKeepState an open window keeps its main state and only selects the element.
    virtual void ShowMainFormPage(TDarvoMainStateKind aMainState, TDarvoSubStateKind aSubState, TBaseElement *aElement,
                                  const QString &aParams, bool aKeepState) = 0;
    // The indicator picture of two unread counts (the history window's unit draws it) in the
    // shared image set of 16 pixels (20 with aLarge), made on first use; -1 without it.
    virtual Integer ForumIndicationsImage(Integer aFirstCount, Integer aSecondCount, bool aLarge) = 0;
    // The unread notices of a followed channel as the boards' unread counts have them; -1
    // when they are not known here (the channel's own count is shown then).
    virtual Integer UnreadNoticesFor(TBaseElement *aChannel) = 0;
};

// Every feature at once: what the program provides (a missing method does not build).
class TAllShellLinks : public TStartUpLinks,
                       public TSupportLinks,
                       public TActionLinks,
                       public TUpdateLinks,
                       public TUsageLinks,
                       public TTrayLinks,
                       public TShellWindowLinks,
                       public TContactsWindowPartsLinks,
                       public TContactsLinks,
                       public TFeatureWindowLinks
{
};
