#pragma once
// The program-wide objects of the shell. The hidden main form makes its long-lived objects
// (the online-object container, the catalogue client, the account container, the catalogue
// receiver, the bus subscriber) in its fixed order and hands each to this set, which owns
// them; the form frees them again in its own order when it ends, and whatever is left (a
// start that stopped half way, a test) ends with the set, in the reverse order of the
// members below. The set also holds what the shell asks of the rest of the program
// (TShellLinks, filled in by the program) and the shell's message boxes. The program's
// application object holds one set; a test makes its own for its scope. Main thread.
#include "ZUD/Shell/Data/ShellDialogs.h"
#include "ZUD/Shell/Data/SecretStore.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "platform/Component.h"
#include "platform/DesktopNotices.h"
#include "platform/Messages.h"
#include "platform/Services.h"

#include <functional>
#include <map>
#include <memory>

class TBaseCatalogClient;
class TBlackListForm;
class TComplaintForm;
class TFormAbout;
class TFormKYTParams;
class TFormLogin;
class THungChecker;
class TKYTCatalogRcv;
class TKYTForm;
class TKYTEvents;
class TOnlineObjContainer;
class TRegContainer;

class TIconManager;

class TShellServices : public TServiceSet<TShellServices>
{
public:
    static constexpr const char *kName = "shell services";
    TShellServices();
    ~TShellServices();

    // The base answers for every part that is not there.
    std::unique_ptr<TShellLinks> Links;
    // None: the windows library's message boxes.
    std::unique_ptr<TShellDialogs> Dialogs;
    // Where the settings' secrets are kept (a desktop secret service where the program has
    // one); none: the file keeper beside the program-wide settings file.
    std::unique_ptr<TSecretStore> Secrets;

    std::unique_ptr<TOnlineObjContainer> OnlineObjects;
    std::unique_ptr<TBaseCatalogClient> CatalogClient;
    std::unique_ptr<TRegContainer> Registration;
    std::unique_ptr<TKYTCatalogRcv> CatalogRcv;
    std::unique_ptr<TKYTEvents> KytEvents;

    // The note desktop and a note's editor, filled with the notes while a user is signed in;
    // the program's links open them through these.
    std::function<void()> ShowNoteDesktop;
    std::function<void(Integer aNoteID)> EditNote;
    // The note search window (the notes window's search button).
    std::function<void()> ShowSearchNotes;

    // The hidden main form while it lives (KYTForm()); the application object holds it.
    TKYTForm *MainForm = nullptr;
    // The sign-in window while it is open (FormLogin()); it frees itself when closed.
    TFormLogin *FormLogin = nullptr;
    // The command line being served (CurrentCmdLine()).
    QString CurrentCmdLine;
    // Closes of windows in progress (CloseInProgressCount()).
    Integer CloseInProgressCount = 0;

    // The hang watcher: made by the first acquire, freed by the last release.
    std::unique_ptr<THungChecker> HungChecker;
    Integer HungCheckerRefs = 0;
    // Where notices pop up while the tray icon has no notification area to blink in (the
    // desktop's notification service, filled by the program); none: nowhere. It outlives
    // the tray notifications, which take their notices down when they go.
    std::unique_ptr<TDesktopNotices> DesktopNotices;
    // The tray notifications (a window-side object, held by its base): made by the first
    // acquire, freed by the last release.
    std::unique_ptr<TComponent> Informers;
    Integer InformersRefs = 0;
    // The main-window action set (a window-side object, held by its base): made by the
    // first acquire, freed by the last release.
    std::unique_ptr<TComponent> MDarvoManager;
    Integer MDarvoManagerRefs = 0;
    // The portal links handler (a window-side object, held by its base): made by the first
    // acquire, freed by the last release.
    std::unique_ptr<TComponent> DarvoUrlsHandler;
    Integer DarvoUrlsHandlerRefs = 0;
    // The tray icons' shared manager: only a weak reference, the icons own it.
    std::weak_ptr<TIconManager> TrayIconManager;
    // The user's security id as last read for the saved accounts (GetWindowsUserSIDText).
    QString UserSID;
    // The one About, black-list and settings window while it is open (each frees itself and
    // empties its place), and the open complaint windows by the person complained of.
    TFormAbout *AboutForm = nullptr;
    TBlackListForm *BlackListForm = nullptr;
    TFormKYTParams *ParamsForm = nullptr;
    std::map<Integer, TComplaintForm *> ComplaintForms;
    // The complaint address as last read from the settings (RefreshComplainUrl).
    bool ComplainUrlExists = false;
    QString ComplainUrl;
};

// The links of the installed set; raises when none is installed.
TShellLinks &ShellLinks();
