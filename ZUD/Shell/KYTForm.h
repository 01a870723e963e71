#pragma once
// The hidden main form: never shown, it makes the program's long-lived objects in a fixed
// order when the program starts (handing them to the shell's set, TShellServices, which owns
// them) and frees them in a fixed order when it ends; its window takes the messages of
// other programs (a later start's command line, the installer's reinstall request, the end
// of the session, waking from sleep); TotalCloseQuery is the one way the program closes
// completely, and TryOpenDB opens every local database. The account change runs here too.
// Main thread.
#include "SDK/OneQueue.h"
#include "ZUD/Shell/Data/ShellDatabases.h"
#include "platform/HookRegistration.h"
#include "platform/MainThread.h"
#include "platform/ui/Forms.h"

#include <QString>

#include <memory>
#include <vector>

class TBaseCatalogClient;
class TKYTEvents;
class TOnlineClient;
class TRegContainer;
class TShellDialogs;
class TSleepWatch;
class TTrader;
class TLogObject;

// Posted when the form has made its objects: wParam 1, lParam the catalogue client.
constexpr UINT RM_OBJECT_READY = 3030;
// Posted when an account change has finished.
constexpr UINT RM_USER_CHANGE_DONE = WM_USER + 3113;

// The catalogues' icons in the trees and on the pickers' catalogue buttons: for each catalogue
// with one, the index of its cell of "CATALOG_MAIN" in the shared 16-pixel images (which the
// caller holds). Catalogues missing from the client are made.
void SetCatalogueImages(TBaseCatalogClient *aClient);

class TKYTForm : public TForm
{
public:
    explicit TKYTForm(TComponent *aOwner = nullptr);
    ~TKYTForm() override;

    // --- the objects other parts reach through the form (none before they are made)
    TRegContainer *Registration() const;
    TBaseCatalogClient *CatalogClient() const;
    TOnlineClient *KYTCenter() const { return FKYTCenter; }
    TKYTEvents *KytEvents() const;
    QString CurrentDir() const { return FCurrentDir; }
    QString CurrentINIPath() const { return FCurrentIniPath; }
    bool AutoSetKYTServers() const { return FAutoSetKYTServers; }
    bool FirstStart() const { return FFirstStart; }
    // Above 0 while a total close runs.
    Integer TotalCloseCount() const { return FTotalCloseCount; }

    // Closes the program's forms (leaving out aExceptForm, the sign-in window and, on a
    // change of user, the contacts window) and ends the online session; true when all
    // closed. The caller decides whether the application then ends.
    bool TotalCloseQuery(TCustomForm *aExceptForm, bool aUserChanging, const QString &aCalledFrom);
    // A user's close of one form without asking twice; true when it counts as closed.
    bool TryCloseForm(TCustomForm *aForm);
    void GoOfflineAndWait(bool aSendDisconnect, const QString &aCalledFrom);
    // Opens one local database (see ShellTryOpenDB); false means the program must end.
    bool TryOpenDB(TADOSimpleBridge *aBridge, TBridgesType aBType, bool aFromUserChange);
    QString GetCatalogDBFileName() const;
    bool GetIsWarningOnTop() const { return false; }
    void EnsureFormContact();
    void HideWindowFromTaskbar();

    void WndProc(TMessage &aMessage) override;
    // The messages the single-instance link lets through to this window: a later start's
    // command line, the installer's close and those other programs send the contacts window,
    // which this window hands on to it (answered 0 while there is none).
    static std::vector<UINT> LinkMessages();
    // The end of the session: true when everything closed (the session may end).
    LRESULT WMQueryEndSession();

    // --- the tray icon
    void TrayIconClick(TComponent *aSender);
    void TrayIconDblClick(TComponent *aSender);
    void TrayIconClickNoWait(TComponent *aSender);

    // --- the application's events
    void AppException(TComponent *aSender);
    void AppShowHint(QString &aHintStr, bool &aCanShow, THintInfo &aHintInfo);
    void AppHelp(Word aCommand, std::intptr_t aData, bool &aCallHelp, bool &aHandled);

    // --- the account change
    void OnUserChanged(TTrader *aSender);
    void OnActiveTraderPwdChanged(TTrader *aSender);
    // Logs the start of a session; runs in the connection thread.
    static void OnKYTCenterRcvHello(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3);
    // Hands the program's own command line to the contacts window (a background queue).
    void PostCmdLineToFormContact();
    void SetUserDataPaths(Integer aUserID);

    // --- the settings and the bus
    // The program-wide colours and main options of the settings file, once at start: the
    // list colours, the form-scaling log, the always-shown tray icon and the computer's kind.
    void LoadColorsAndMainOptions(const QString &aFileName);
    // The options of the signed-in user's own settings file that take effect at once when
    // the settings are (re)loaded: the shortening of long links and the classic look of
    // message dialogs.
    void LoadUserOptions();
    void ReloadServerListFromINI();
    // How long a requested reconnect keeps the user offline (the event loop runs meanwhile).
    void SetReconnectWaitMs(Integer aValue) { FReconnectWaitMs = aValue; }
    // Applies server or proxy settings the settings window has just written: the session
    // disconnects, the list is rebuilt and the status the user had chosen is taken up again.
    void RELOAD_KYT_SERVERS();
    void OnKYTMessage(TComponent *aSender, TMessage &aMessage);
    // The server did not accept the password: the user signs in again, the demo user meanwhile.
    void OnPasswordRejected();

private:
    bool CreateObjects();
    bool CreateCatalogueObjects();
    void StartObjects();
    void FormDestroy();
    void FreeServiceObjects();
    void FreeLastObjects();
    void FreeObjects();
    // Runs one guarded step of the shut-down: a failure is logged with aPrefix and the
    // shut-down goes on.
    template <class TProc>
    void GuardedStep(const QString &aPrefix, TProc &&aProc);
    TShellDialogs &Dialogs() const;
    void HandOffReceived(TMessage &aMessage);
    void ConnectionFailed(const TMessage &aMessage);
    void ReconnectRequested();

    Integer FTotalCloseCount = 0;
    // A close for a change of user ended the session; the next sign-in starts the user's
    // session anew, also when it is the same account again.
    bool FClosedForUserChange = false;
    Integer FReconnectWaitMs = 10000;
    bool FFirstStart = false;
    bool FAutoSetKYTServers = false;
    bool FCreated = false;
    QString FCurrentDir;
    QString FCurrentIniPath;
    TOnlineClient *FKYTCenter = nullptr;
    TLogObject *FLogObj = nullptr;
    bool FDestroyed = false;
    std::unique_ptr<TSleepWatch> FSleepWatch;
    // The application's handlers and the unhandled-exception hook while the form lives;
    // taken down with the last objects.
    THookRegistrations FAppHooks;
    TLifetime FLifetime;
    // Of the session's connection threads, which may still hold it after the form is gone.
    // Last: the queued hand-over of the command line never runs on a form that is going.
    TQueueTaskGuard FTaskGuard;
};

// The program's hidden main form; nullptr when there is none.
TKYTForm *KYTForm();
// The close-in-progress counter of the dialogs: above 0 while a total close runs, when
// message dialogs show in their plain form.
Integer CloseInProgressCount();
