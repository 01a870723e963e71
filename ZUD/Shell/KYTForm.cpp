/*
 * Runs a desktop client behind a form that is never shown: start-up, account changes, connection
 * notices and orderly exit. Construction goes through CreateObjects, CreateCatalogueObjects and
 * StartObjects in that order, filling the shared TShellServices set that the later steps read
 * back. If the log or the catalogue database cannot be opened, the chain stops and the application
 * terminates. After that, work arrives as window messages, bus messages, tray clicks and
 * registration callbacks; a sign-in lands in OnUserChanged, which moves the catalogue, profile and
 * session to the new account. TotalCloseQuery closes the windows and the session, and FormDestroy
 * then releases the services, users before the things they use.
 */
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/UIServices/ReminderPicker.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ListColors.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/uDB.h"
#include "SDK/ui/LinkOpener.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/CatalogRcv.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogSettings.h"
#include "ZUD/Catalog/UnitCatalogOrgs.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitUnknownElementsHandler.h"
#include "ZUD/Shell/Data/DeploymentHosts.h"
#include "ZUD/Shell/Data/InstanceHandOff.h"
#include "ZUD/Shell/Data/MainOptions.h"
#include "ZUD/Shell/Data/ServerList.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/Data/ShellSession.h"
#include "ZUD/Shell/Data/TrayAlwaysVisible.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/ShellMessageBoxes.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/IniFile.h"
#include "platform/MainThread.h"
#include "platform/Messages.h"
#include "platform/PowerEvents.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "platform/ui/WindowStack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QWidget>

#include <algorithm>

namespace {

const QString kProductTitle = QStringLiteral("Ombrelia");

// The pointer must hold an exception, because rethrowing an empty exception_ptr is undefined.
// Callers therefore pass std::current_exception() from inside a catch block. The text of a
// std::exception is read as UTF-8, and anything else thrown gets the fixed wording.
QString KYTFormErrorText(const std::exception_ptr &aError)
{
    try {
        std::rethrow_exception(aError);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

// Handed by address to the global GoOfflineAndWait. The window services are tested first, so
// Application() is not touched when there are none and the answer is then false.
bool KYTFormAppTerminated()
{
    return TWindowServices::Current() && Application().Terminated();
}

} // namespace

// Null when there is no service set or no form has registered itself, so callers must test the
// result.
TKYTForm *KYTForm()
{
    TShellServices *set = TShellServices::Current();
    return set ? set->MainForm : nullptr;
}

// Above zero while a TotalCloseQuery is running; zero also when there is no service set.
Integer CloseInProgressCount()
{
    TShellServices *set = TShellServices::Current();
    return set ? set->CloseInProgressCount : 0;
}

namespace {

// The form is the shell set's while it lives (a form made outside a set is nobody's).
void SetShellMainForm(TKYTForm *aForm, TKYTForm *aWas)
{
    // The slot changes only if it still holds the form the caller expects. A constructor passes
    // the present holder and so takes the slot over; a destructor passes itself and so clears only
    // its own entry, leaving a newer form registered.
    TShellServices *set = TShellServices::Current();
    if (set && set->MainForm == aWas)
        set->MainForm = aForm;
}

} // namespace

// ---------------------------------------------------------------- start-up

TKYTForm::TKYTForm(TComponent *aOwner) : TForm(aOwner)
{
    // The form of the resource: borderless, disabled, not scaled, never shown.
    FTotalCloseCount = 0;
    SetBorderStyle(bsNone);
    SetEnabled(false);
    SetPixelsPerInch(96);
    SetShellMainForm(this, KYTForm());
    HideWindowFromTaskbar();
    try {
        // A false result is not an exception: the form stays alive with FCreated false,
        // termination has already been requested, and the destructor does the clean-up later.
        FCreated = CreateObjects();
    } catch (...) {
        // As a form's destruction follows a failed creation: what was made is freed in order.
        FTaskGuard.Close();
        // C++ does not call the destructor of an object whose constructor threw, so the teardown
        // has to be done here before the exception goes on.
        FormDestroy();
        SetShellMainForm(nullptr, this);
        throw;
    }
}

TKYTForm::~TKYTForm()
{
    // Both guards close before anything is freed: FLifetime covers calls queued with RunOnMain,
    // FTaskGuard the tasks handed to the background queue. Run after FormDestroy, such work would
    // meet services that are already gone.
    FLifetime.Close();
    FTaskGuard.Close();
    FormDestroy();
    SetShellMainForm(nullptr, this);
}

// Dialogs supplied by the service set win, and the ordinary message boxes stand in otherwise. The
// result is a reference, so callers need no null test.
TShellDialogs &TKYTForm::Dialogs() const
{
    TShellServices *set = TShellServices::Current();
    if (set && set->Dialogs)
        return *set->Dialogs;
    return ShellMessageBoxes();
}

// Returns false after asking the application to terminate, and lets exceptions go to the
// constructor. The order matters: the data folder is needed for the log path, the log for the
// messages that follow, and the online client for the catalogue receipt that subscribes to it.
bool TKYTForm::CreateObjects()
{
    TShellServices &set = TShellServices::Required();
    TShellLinks &links = ShellLinks();
    links.CreateCatViewContainer();
    Application().SetTitle(kProductTitle);
    SetCurrentCmdLine(GetCommandLineParams());
    FCurrentDir = GetDataDir();
    // Settings, logs and databases (the shared folders' passwords among them) are the
    // user's alone; files of older runs too.
    const bool dataPrivate = KeepDataFolderPrivate(FCurrentDir);
    links.CreateUsageStatistics();
    links.AcquireInformers(TNotifyEvent(this, &TKYTForm::TrayIconClick), TNotifyEvent(this, &TKYTForm::TrayIconClickNoWait),
                           TNotifyEvent(this, &TKYTForm::TrayIconDblClick));
    FLogObj = AcquireMainLog();
    const QString logFile = FCurrentDir + QStringLiteral("KYT-Center.log");
    QString error;
    // Without a log the start ends here: the user sees the path and the reason, and the online
    // client and catalogue are not created. FLogObj is already set at this point, so
    // FreeLastObjects still gives the log back.
    if (!FLogObj->Open(logFile, error, 3072)) {
        Dialogs().ShowMessage(QStringLiteral("Нет доступа к файлу \"") + logFile + QStringLiteral("\" error=") + error);
        Application().Terminate();
        return false;
    }
    // The version line is only information, so a failure to build it is logged and the start goes
    // on.
    try {
        Log(QStringLiteral("USEJCLDEBUG ") + GetOSVersionText() + QStringLiteral("; ") +
            GetFileVersionText(QCoreApplication::applicationFilePath()));
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.CreateObjects"), std::current_exception());
    }
    // The folder was handled before the log was open, so its result is kept in dataPrivate and
    // reported only now.
    if (!dataPrivate)
        Log(QStringLiteral("The data folder could not be made the user's alone: ") + FCurrentDir);
    Log(QStringLiteral("KYTForm created"), 0, LogClassOf<TFormLogObject>());
    AcquireKYTHandler(nullptr);
    links.AcquireExActionList();

    // The service set owns the container and the global accessor only borrows the pointer.
    // FreeLastObjects clears the accessor before it destroys the container.
    set.OnlineObjects = std::make_unique<TOnlineObjContainer>();
    SetOnlineObjContainer(set.OnlineObjects.get());
    links.CreateUserCallBack();
    AcquireUnknownElementsHandler();
    links.AcquireUnreadMsgsIndicator();
    FCurrentIniPath = GetIniFileName();
    FAutoSetKYTServers = true;

    // Acquired rather than owned: FreeServiceObjects pairs this with ReleaseOnlineClient. Several
    // methods treat a null FKYTCenter as "no session" and return early.
    FKYTCenter = AcquireOnlineClient();
    // The greeting comes in the connection thread: the handler only writes the log.
    FKYTCenter->SetOnHelloEvent(TNotify3ParamEvent([](const TIdJobPtr &, Cardinal a1, Cardinal a2, Cardinal a3) {
        TKYTForm::OnKYTCenterRcvHello(a1, a2, a3);
    }));
    FKYTCenter->SetOnLogEvent([](TComponent *, const QString &aLine) { Log(aLine); });
    set.OnlineObjects->SetOnlineClient(FKYTCenter);

    return CreateCatalogueObjects();
}

// The catalogue client with its database, the registration and the catalogue receipt.
void SetCatalogueImages(TBaseCatalogClient *aClient)
{
    if (!aClient)
        return;
    // Catalogue id and its cell: regions, organisations, people, mark folders, departments,
    // phone contacts.
    const std::pair<Integer, Integer> images[] = {{3, 0}, {1, 1}, {2, 2}, {13, 5}, {10, 13}, {24, 9}};
    // The pair {13, 5} gives catalogue 13 the image index found for cell 5 of CATALOG_MAIN. A
    // catalogue for which EnsureExsistCatalog returns null is skipped.
    for (const auto &[catID, cell] : images)
        if (TBaseCatalog *catalog = aClient->EnsureExsistCatalog(catID))
            catalog->SetImageIndex(GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), cell, 16));
}

// Each object here is built on the one before: the registration takes the catalogue client, and
// the receipt is tied to both that client and the online client. A false result means the database
// did not open and termination was requested; the client stays in the service set until
// FreeServiceObjects.
bool TKYTForm::CreateCatalogueObjects()
{
    TShellServices &set = TShellServices::Required();
    TShellLinks &links = ShellLinks();
    set.CatalogClient = std::make_unique<TBaseCatalogClient>();
    TBaseCatalogClient *client = set.CatalogClient.get();
    client->SetDbPath(FCurrentDir);
    client->OnLogMsg = [](TStoreCatalogClient *, const QString &aLine) { Log(aLine); };
    links.BindCatViewContainer(client);
    client->EnsureExsistCatalog(kUsersCatalogID);
    if (!TryOpenDB(client->DBBridge(), btCatalog, false)) {
        Log(QStringLiteral("TKYTForm.Create no TryOpenDB btCatalog => app terminate"));
        Application().Terminate();
        return false;
    }
    // The global catalogue database now points at a bridge that belongs to the client. That
    // pointer has to be withdrawn before the client is destroyed, which FreeServiceObjects does.
    GetCatalogDB()->SetBridge(client->DBBridge());
    client->CheckDBValid();
    // Trouble with images or the organisation catalogue is logged and does not stop the start,
    // unlike a database that fails to open.
    try {
        SetCatalogueImages(client);
        if (TBaseCatalog *orgs = client->EnsureExsistCatalog(1)) {
            orgs->SetElementCalss(&NewElementOf<TOrgElement>);
            orgs->CreateMainOrgStyleObj();
        }
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.CreateCatalogueObjects"), std::current_exception());
    }
    links.AcquireKYTMDarvoManager();

    set.Registration = std::make_unique<TRegContainer>(client, FCurrentDir);
    // These two callbacks are how a sign-in reaches the form: a changed account runs
    // OnUserChanged, and a changed password for the active account runs OnActiveTraderPwdChanged.
    set.Registration->OnActiveTraderChanged = TTraderNotifyEvent(this, &TKYTForm::OnUserChanged);
    set.Registration->OnActiveTraderPwdChanged = TTraderNotifyEvent(this, &TKYTForm::OnActiveTraderPwdChanged);

    set.CatalogRcv = std::make_unique<TKYTCatalogRcv>();
    TKYTCatalogRcv *rcv = set.CatalogRcv.get();
    // The set owns the receipt, while the global accessor and the online client's subscriber list
    // hold plain pointers to it. Both must be undone before the receipt is destroyed.
    SetCatalogRcv(rcv);
    rcv->SetCatalogClient(client);
    rcv->CatalogTypeNeeded(cgtMain, true);
    rcv->OnLogEvent = [](const QString &aText) { Log(aText); };
    FKYTCenter->AddToSubscribeList(rcv);

    StartObjects();
    return true;
}

// The options and the server list are read, the application's handlers set, and the
// catalogue announced ready once the event loop runs.
void TKYTForm::StartObjects()
{
    TShellLinks &links = ShellLinks();
    TShellServices &set = TShellServices::Required();
    TBaseCatalogClient *client = set.CatalogClient.get();
    FFirstStart = true;
    SetCaption(kProductTitle);
    Application().HintShortPause = Application().HintPause;

    links.SetTrayHint(QStringLiteral("запускается \"") + kProductTitle + QLatin1Char('"'));
    Screen().SetCursor(crHourGlass);
    // Either way out restores the cursor and the tray hint. An exception then travels on to the
    // constructor, which tears down what was made.
    try {
        Log(QStringLiteral("Запустились"));
        LoadColorsAndMainOptions(FCurrentIniPath);
        // Needs the online client and uses the catalogue client, so it can only come after both
        // have been created.
        ReloadServerListFromINI();
        Log(QStringLiteral("Программа запущена"));
        // Each registration kept in FAppHooks undoes its own hook, so one Reset in FreeLastObjects
        // puts the previous handlers back and no event reaches a form that is being destroyed.
        FAppHooks += InstallHook(Application().OnException, TEvent<TComponent *>(this, &TKYTForm::AppException));
        FAppHooks += InstallHook(Application().OnShowHint, TEvent<QString &, bool &, THintInfo &>(this, &TKYTForm::AppShowHint));
        FAppHooks += InstallHook(Application().OnHelp, TEvent<Word, std::intptr_t, bool &, bool &>(this, &TKYTForm::AppHelp));
        // Exceptions nobody caught in a window procedure or a queued call come to the
        // application's handler while the form lives.
        FAppHooks += THookRegistration([previous = GetUnhandledExceptionHook()] { SetUnhandledExceptionHook(previous); });
        SetUnhandledExceptionHook([](const char *) {
            if (TWindowServices::Current())
                Application().HandleException(nullptr);
        });

        // The bus handler is connected only now, when the catalogue client, registration and
        // online client that OnKYTMessage works with exist. Bus messages sent earlier in the start
        // do not reach the form.
        set.KytEvents = std::make_unique<TKYTEvents>();
        set.KytEvents->SetOnKYTMessage(TWMNotifyEvent(this, &TKYTForm::OnKYTMessage));
        links.AcquireHungChecker();
        // As a posted message, but one that goes with the form: the catalogue client it
        // carries never reaches anybody after the form has freed it.
        RunOnMain(FLifetime, [client] { SendKYTMessage(RM_OBJECT_READY, 1, reinterpret_cast<LPARAM>(client)); });
        Log(QStringLiteral("POST RM_OBJECT_READY"));
    } catch (...) {
        Screen().SetCursor(crDefault);
        links.SetTrayHint(kProductTitle);
        throw;
    }
    Screen().SetCursor(crDefault);
    links.SetTrayHint(kProductTitle);
    // Bound to this form's window handle, which is why FormDestroy drops it before anything else.
    FSleepWatch = std::make_unique<TSleepWatch>(Handle());
}

void TKYTForm::HideWindowFromTaskbar()
{
    LogTagInfo(QStringLiteral("TKYTForm.HideWindowFromTaskbar"), QStringLiteral("hiding window from taskbar"));
    SetVisible(false);
    if (TWindowServices::Current())
        Application().MainFormOnTaskBar = true;
    // With this Qt attribute the widget stays off the screen even if something later makes it
    // visible.
    if (Widget())
        Widget()->setAttribute(Qt::WA_DontShowOnScreen, true);
}

// This accessor and the two below look the object up in the service set on each call and return
// null once it has been freed, or when there is no set. Callers must test the result, above all
// during shut-down.
TRegContainer *TKYTForm::Registration() const
{
    TShellServices *set = TShellServices::Current();
    return set ? set->Registration.get() : nullptr;
}

TBaseCatalogClient *TKYTForm::CatalogClient() const
{
    TShellServices *set = TShellServices::Current();
    return set ? set->CatalogClient.get() : nullptr;
}

TKYTEvents *TKYTForm::KytEvents() const
{
    TShellServices *set = TShellServices::Current();
    return set ? set->KytEvents.get() : nullptr;
}

// Empty when there is no catalogue client or it has no bridge.
QString TKYTForm::GetCatalogDBFileName() const
{
    TBaseCatalogClient *client = CatalogClient();
    if (!client || !client->DBBridge())
        return QString();
    return client->DBBridge()->DBFileName();
}

void TKYTForm::EnsureFormContact()
{
    ShellLinks().EnsureFormContact();
}

// ---------------------------------------------------------------- shut-down

template <class TProc>
void TKYTForm::GuardedStep(const QString &aPrefix, TProc &&aProc)
{
    // Turns an exception into a log line headed by the step's name, so a failing shut-down step
    // cannot keep the next ones from running.
    try {
        aProc();
    } catch (...) {
        Log(aPrefix + KYTFormErrorText(std::current_exception()));
    }
}

// Reached from the destructor and from a failed construction. FDestroyed is set before any work
// starts, so a second call, even one made while the shut-down messages below are being handled,
// returns at once.
void TKYTForm::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    FSleepWatch.reset();
    // The service set or its links may be missing, for instance after a start that failed early,
    // so the steps test both pointers before using them.
    TShellServices *set = TShellServices::Current();
    TShellLinks *links = set ? set->Links.get() : nullptr;
    try {
        Log(QStringLiteral("KYTForm destroyed"), 0, LogClassOf<TFormLogObject>());
        if (links)
            links->FreeUserCallBack();
        Log(QStringLiteral("Memory gona be free"));
        // The form stops listening before RM_APPLICATION_TERMINATE goes out: other subscribers
        // still hear it, but OnKYTMessage no longer runs on a form that is half torn down. The bus
        // object itself lives until FreeServiceObjects.
        if (set && set->KytEvents)
            set->KytEvents->SetOnKYTMessage(nullptr);
        GuardedStep(QStringLiteral("sendKYTMessage(RM_APPLICATION_TERMINATE,0,0) "), [] {
            SendKYTMessage(RM_APPLICATION_TERMINATE, 0, 0);
        });
        GuardedStep(QStringLiteral("CloseParamsForm() "), [links] {
            if (links)
                links->CloseParamsForm();
        });
        // FCreated alone would miss a start that stopped at the catalogue database: it is false
        // then, yet the handler and the indicator had been acquired before FKYTCenter was set. If
        // the log did not open, both conditions are false and nothing is released here.
        if (FCreated || FKYTCenter) {
            ReleaseUnknownElementsHandler();
            if (links)
                links->ReleaseUnreadMsgsIndicator();
        }
        GuardedStep(QStringLiteral("AutoUpdater.Free() "), [links] {
            if (links)
                links->ReleaseAutoUpdater();
        });
        if (links)
            links->ReleaseInformers();
        FreeServiceObjects();
    } catch (...) {
        // Catches what the unguarded steps throw, so FreeLastObjects below still runs and the
        // hooks, the container and the log are released.
        Log(QStringLiteral("GlobalFree Except ") + KYTFormErrorText(std::current_exception()));
    }
    FreeLastObjects();
}

// The application's handlers go back to what they were; the objects that must outlive the
// rest (the log among them) go last.
void TKYTForm::FreeLastObjects()
{
    TShellServices *set = TShellServices::Current();
    TShellLinks *links = set ? set->Links.get() : nullptr;
    FAppHooks.Reset();
    try {
        if (links)
            links->ReleaseKYTMDarvoManager();
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.FreeLastObjects"), std::current_exception());
    }
    // The online-object container and the catalogue views' container go with the form's
    // components: before the main log, so that their last lines are written.
    if (set && set->OnlineObjects) {
        // The global accessor is cleared only when it points at this container; one set by
        // somebody else is left alone.
        if (GetOnlineObjContainer() == set->OnlineObjects.get())
            SetOnlineObjContainer(nullptr);
        set->OnlineObjects.reset();
    }
    try {
        if (links)
            links->FreeCatViewContainer();
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.FreeLastObjects"), std::current_exception());
    }
    // A non-null FLogObj means AcquireMainLog was called and not yet paired. The log is released
    // last because the steps before it still write to it.
    if (FLogObj) {
        FLogObj = nullptr;
        ReleaseMainLog();
    }
}

// The receipt, the contacts window, the catalogue and the session, each step guarded.
void TKYTForm::FreeServiceObjects()
{
    TShellServices *set = TShellServices::Current();
    TShellLinks *links = set ? set->Links.get() : nullptr;
    // The receipt's worker writes into the history database too (phone numbers): it ends
    // before the contacts window takes that database with it.
    GuardedStep(QStringLiteral("CatRcv.Thread.Stop() "), [set] {
        if (!set || !set->CatalogRcv)
            return;
        // TerminateNew only asks the worker to end; the wait makes sure it has. WaitFor is called
        // only for a thread that was started, and it blocks the calling thread until the worker
        // returns.
        if (TKYTCatThread *worker = set->CatalogRcv->Thread()) {
            worker->TerminateNew();
            if (worker->Started())
                worker->WaitFor();
        }
    });
    GuardedStep(QStringLiteral("FormContact.Free() "), [links] {
        if (links)
            links->FreeFormContact();
    });
    GuardedStep(QStringLiteral("G..CatRcv.Free() "), [set] {
        if (!set || !set->CatalogRcv)
            return;
        // The plain pointers go first, the global accessor and then the subscription, and the
        // object last. The online client is still there to unsubscribe from, because it is
        // released further down.
        if (CatalogRcv() == set->CatalogRcv.get())
            SetCatalogRcv(nullptr);
        if (TOnlineClient *session = OnlineClient())
            session->RemoveFromSubscribeList(set->CatalogRcv.get());
        set->CatalogRcv.reset();
    });
    // The registration was built with the catalogue client's pointer, so it is destroyed before
    // that client.
    GuardedStep(QStringLiteral("FRegContainer.Free() "), [set] {
        if (set)
            set->Registration.reset();
    });
    GuardedStep(QStringLiteral("CatalogClient.Free() "), [set] {
        if (!set)
            return;
        // The bridge belongs to the client, so the catalogue database lets go of it first. The
        // comparison keeps a bridge that came from elsewhere in place.
        if (GetCatalogDB()->Bridge() && set->CatalogClient && GetCatalogDB()->Bridge() == set->CatalogClient->DBBridge())
            GetCatalogDB()->SetBridge(nullptr);
        set->CatalogClient.reset();
    });
    if (FKYTCenter) {
        // The container of online objects goes after the session: it lets go of it first.
        if (set && set->OnlineObjects)
            set->OnlineObjects->SetOnlineClient(nullptr);
        // The greeting handler is taken off while the client is still held, and FKYTCenter is null
        // before the release, so methods that test it see no session from then on.
        FKYTCenter->SetOnHelloEvent(nullptr);
        FKYTCenter = nullptr;
        ReleaseOnlineClient();
    }
    GuardedStep(QStringLiteral("KytEvents.Free() "), [set] {
        if (set)
            set->KytEvents.reset();
    });
    GuardedStep(QStringLiteral("RemoveRefHungChecker() "), [links] {
        if (links)
            links->RemoveRefHungChecker();
    });
    GuardedStep(QStringLiteral("FUsageStatObj.Free() "), [links] {
        if (links)
            links->FreeUsageStatistics();
    });
}

// ---------------------------------------------------------------- closing

bool TKYTForm::TotalCloseQuery(TCustomForm *aExceptForm, bool aUserChanging, const QString &aCalledFrom)
{
    Log(QStringLiteral("TKYTForm.TotalCloseQuery called from \"") + aCalledFrom + QLatin1Char('"'));
    // Three counters mark the closing for different readers: FTotalCloseCount silences this form's
    // own connection notices, CloseInProgressCount is what the global function of that name
    // reports, and TotalCloseCounter affects how questions look.
    ++FTotalCloseCount;
    ++TShellServices::Required().CloseInProgressCount;
    // Questions asked while everything closes are plain forms, never the task look.
    ++TotalCloseCounter();
    // Every return after the counters were raised has to go through this, or the program would go
    // on behaving as if it were closing. The service set is looked up again because it may have
    // gone while windows were closing.
    const auto finish = [this](bool aResult) {
        --TotalCloseCounter();
        if (TShellServices *shell = TShellServices::Current())
            --shell->CloseInProgressCount;
        FTotalCloseCount = 0;
        return aResult;
    };
    // A non-zero reply stops the close before a single window has been touched.
    if (SendKYTMessageCB(RM_TOTAL_CLOSE_STARTED, 1, 0) != 0)
        return finish(false);

    TShellLinks &links = ShellLinks();
    // On a change of user the contacts window is kept for the next account. On a real exit this is
    // null, so the test in the loop spares no window on its account.
    const TComponent *contacts = aUserChanging ? links.FormContactForm() : nullptr;
    std::vector<TCustomForm *> forms;
    for (TCustomForm *f : Screen().Forms()) {
        Log(QStringLiteral("TKYTForm.TotalCloseQuery screen form ") + f->Name + QLatin1Char(' ') + f->ClassName());
        if (f == this || f == contacts || IsLoginForm(f))
            continue;
        forms.push_back(f);
    }
    // Moves the active form to the front and keeps the order of the rest. With forms A, B, C, D
    // and C active, the list becomes C, A, B, D, and the backward loop below closes D, B, A and
    // then C.
    if (TCustomForm *active = Screen().ActiveForm()) {
        auto it = std::find(forms.begin(), forms.end(), active);
        if (it != forms.end())
            std::rotate(forms.begin(), it, it + 1);
    }
    forms.erase(std::remove(forms.begin(), forms.end(), aExceptForm), forms.end());

    // From the last to the first, so that the active form closes last.
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        TCustomForm *f = *it;
        const QString name = f->Name + QLatin1Char(' ') + f->ClassName();
        // Only a plain false from TryCloseForm stops the whole close. A form that throws is logged
        // and passed over, so one broken window cannot keep the program from exiting.
        try {
            Log(QStringLiteral("Try Close Form ") + name);
            if (!TryCloseForm(f)) {
                Log(QStringLiteral("TKYTForm.TotalCloseQuery !!! failed to close Form ") + name + QStringLiteral(" -> false"));
                return finish(false);
            }
        } catch (...) {
            Log(QStringLiteral("TKYTForm.TotalCloseQuery close ") + name + QStringLiteral(" ") +
                KYTFormErrorText(std::current_exception()));
        }
    }
    TRegContainer *reg = Registration();
    // Runs only with a signed-in account and an existing contacts window, and while the session is
    // still up, since going offline comes below.
    if (reg && reg->ActiveTrader() && links.FormContactExists()) {
        try {
            links.PrepareContactListForExit();
        } catch (...) {
            LogException(QStringLiteral("TKYTForm.TotalCloseQuery"), std::current_exception());
        }
    }
    SendKYTMessage(RM_TOTAL_CLOSE, 0, 0);
    GoOfflineAndWait(true, aCalledFrom);
    FinishAllThreads();
    // Remembered for OnActiveTraderPwdChanged: if the same account signs in again, its windows and
    // session have to be brought back, not just its password.
    FClosedForUserChange = aUserChanging;
    return finish(true);
}

// True means the form does not stand in the way, not that it is already gone. From the point where
// CloseQuery agrees the result is true whatever the close action, so CloseQuery is the only thing
// here that can refuse.
bool TKYTForm::TryCloseForm(TCustomForm *aForm)
{
    // The caller works on a copied list, and closing one form can remove another. The pointer is
    // looked up among the screen's present forms before this method uses it, and one no longer
    // listed counts as closed.
    const std::vector<TCustomForm *> forms = Screen().Forms();
    if (std::find(forms.begin(), forms.end(), aForm) == forms.end())
        return true;
    // A modal form is not closed here: setting the result makes its own modal loop end once
    // control returns to it. Its CloseQuery is not asked from this method.
    if (aForm->Modal()) {
        aForm->SetModalResult(mrCancel);
        return true;
    }
    const bool canClose = aForm->CloseQuery();
    if (!canClose)
        return false;
    // Hiding is the default, and the form's close event may replace it with another action before
    // the switch below acts on it.
    TCloseAction action = caHide;
    aForm->DoCloseEvent(action);
    if (action == caNone)
        return canClose;
    if (aForm == Application().MainForm) {
        Log(QStringLiteral("_TryClose form is app.MainForm => app terminate"));
        Application().Terminate();
        return canClose;
    }
    switch (action) {
    case caHide: aForm->Hide(); break;
    case caMinimize: aForm->SetWindowState(wsMinimized); break;
    case caFree: aForm->Release(); break;
    default: break;
    }
    return canClose;
}

// Forwards to the global function of the same name. The leading :: is needed, because an
// unqualified call would find this member and look no further.
void TKYTForm::GoOfflineAndWait(bool aSendDisconnect, const QString &aCalledFrom)
{
    ::GoOfflineAndWait(FKYTCenter, aSendDisconnect, aCalledFrom, &KYTFormAppTerminated);
}

// A missing bridge counts as a failed open. CreateCatalogueObjects and SetUserDataPaths both
// answer false by terminating the application.
bool TKYTForm::TryOpenDB(TADOSimpleBridge *aBridge, TBridgesType aBType, bool aFromUserChange)
{
    if (!aBridge)
        return false;
    return ShellTryOpenDB(*aBridge, aBType, Dialogs());
}

// ---------------------------------------------------------------- window messages

void TKYTForm::WndProc(TMessage &aMessage)
{
    // Messages handled here return directly and do not reach TForm::WndProc; only the break in the
    // default branch leads there. The surrounding try logs an exception with the message's
    // numbers, so it does not escape from the window procedure.
    try {
        switch (aMessage.Msg) {
        case WM_COPYDATA:
            HandOffReceived(aMessage);
            return;
        case WM_POWERBROADCAST:
            Log(QStringLiteral("TKYTForm.WndProc WM_POWERBROADCAST wParam=") + QString::number(aMessage.WParam));
            ShellLinks().RunExActionOnFocus(QStringLiteral("actAppMainFormVisibility"));
            return;
        // OnKYTMessage posts this to the form's own window after RM_LOAD_SETTINGS. Being posted,
        // it is handled only after the settings message has been dealt with.
        case WM_RESEND_ONLINE_STATUS:
            if (FKYTCenter && FKYTCenter->IsOnline())
                FKYTCenter->SendOnlineStatus();
            return;
        case WM_NOTIFY_CLOSE_APP_FOR_REINSTALL:
            // The close is carried out first and the sender learns the outcome from Result:
            // kReinstallClosing once termination is requested, kReinstallRefused when a window or
            // a subscriber objected and the program keeps running.
            if (TotalCloseQuery(nullptr, false, QStringLiteral("TKYTForm.WndProc NOTIFY_CLOSE_APP_FOR_REINSTALL"))) {
                Application().Terminate();
                aMessage.Result = kReinstallClosing;
            } else {
                aMessage.Result = kReinstallRefused;
            }
            return;
        case WM_QUERYENDSESSION:
            aMessage.Result = WMQueryEndSession();
            return;
        default:
            // These messages come from a list, not from one constant, so they are tested here and
            // not by a case label. Without a contacts window the sender gets 0 and the message is
            // logged as dropped.
            if (IsFormContactOuterMessage(aMessage.Msg)) {
                // Another program of the desktop drives the contacts window through our link.
                auto *contacts =
                    TShellServices::Current() ? dynamic_cast<TFormContact *>(ShellLinks().FormContactForm()) : nullptr;
                if (contacts) {
                    aMessage.Result = contacts->Perform(aMessage.Msg, aMessage.WParam, aMessage.LParam);
                } else {
                    aMessage.Result = 0;
                    Log(QStringLiteral("TKYTForm.WndProc msg=%1 for the contacts window dropped: no window").arg(aMessage.Msg));
                }
                return;
            }
            break;
        }
        TForm::WndProc(aMessage);
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.WndProc ") +
                         QStringLiteral("msg=%1,wparam=%2,lparam=%3")
                             .arg(aMessage.Msg)
                             .arg(static_cast<qulonglong>(aMessage.WParam))
                             .arg(static_cast<qlonglong>(aMessage.LParam)),
                     std::current_exception());
    }
}

// Must stay in step with WndProc: the first two have their own cases there, and the rest go
// through the IsFormContactOuterMessage test.
std::vector<UINT> TKYTForm::LinkMessages()
{
    std::vector<UINT> out{WM_COPYDATA, WM_NOTIFY_CLOSE_APP_FOR_REINSTALL};
    out.insert(out.end(), std::begin(kFormContactOuterMessages), std::end(kFormContactOuterMessages));
    return out;
}

void TKYTForm::HandOffReceived(TMessage &aMessage)
{
    // Other programs may send WM_COPYDATA too; without the expected tag or a data pointer the
    // message is ignored and Result stays untouched.
    if (aMessage.WParam != kHandOffCopyData || !aMessage.LParam)
        return;
    // The sender's block is valid only while the message is being handled, so its text is put into
    // a QString before anything else happens.
    const QString text = HandOffTextFromCopyData(*reinterpret_cast<const TCopyDataStruct *>(aMessage.LParam));
    SetCurrentCmdLine(text);
    aMessage.Result = static_cast<LRESULT>(kHandOffCopyData);
    // Such a command line is stored and acknowledged like any other, but it must not bring up a
    // window or the login.
    if (IsBrowserSubprocessCmdLine(text))
        return;
    Log(QStringLiteral("TKYTForm: another start handed over \"") + text + QLatin1Char('"'));
    TShellLinks &links = ShellLinks();
    // With a contacts window the command line is processed straight away. Without one nobody has
    // signed in yet, so the login comes first and the stored command line waits; OnUserChanged
    // queues its delivery to the contacts window.
    if (links.FormContactExists())
        links.AppProcessCurrentCmdLine(true);
    else if (TRegContainer *reg = Registration())
        ShowLoginOrAutoLogin(reg);
    links.ReAddTrayIcon();
}

// Windows reads 1 as consent to end the session and 0 as a refusal. Consent comes only after
// TotalCloseQuery has really closed the windows and gone offline, and the good run is recorded at
// that point.
LRESULT TKYTForm::WMQueryEndSession()
{
    if (TotalCloseQuery(nullptr, false, QStringLiteral("TKYTForm.WMQueryEndSession"))) {
        ShellLinks().StoreLastGoodRun();
        Log(QStringLiteral("System shutdown."));
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- tray

void TKYTForm::TrayIconClick(TComponent *)
{
    Log(QStringLiteral("TKYTForm.TrayIconClick"));
    TRegContainer *reg = Registration();
    if (reg && !reg->ActiveTraderSeted())
        ShowLoginOrAutoLogin(reg);
    else if (reg)
        ShellLinks().FormContactTrayClick();
}

// Toggles the contacts window. A hidden one is shown; a topmost one flips; a normal visible one is
// hidden only if nothing covers it, since a covered window should come forward instead.
void TKYTForm::TrayIconDblClick(TComponent *)
{
    Log(QStringLiteral("TKYTForm.TrayIconDblClick"));
    TRegContainer *reg = Registration();
    if (reg && !reg->ActiveTraderSeted()) {
        ShowLoginOrAutoLogin(reg);
        return;
    }
    TShellLinks &links = ShellLinks();
    if (!links.FormContactExists()) {
        Log(QStringLiteral("tidc:->no contact form"));
        return;
    }
    // In one-click mode TrayIconClickNoWait has already reacted to the first click, and toggling
    // here as well would undo it.
    if (links.FormContactOneClickMode())
        return;
    const auto boolText = [](bool aValue) { return aValue ? QStringLiteral("true") : QStringLiteral("false"); };
    if (links.FormContactTopMost()) {
        LogFmt(QStringLiteral("tidc: cf = topmost, v_before = %s"), {boolText(links.FormContactVisible())});
        links.SetFormContactVisible(!links.FormContactVisible());
        LogFmt(QStringLiteral("tidc: cf = topmost, v_now = %s"), {boolText(links.FormContactVisible())});
        return;
    }
    if (!links.FormContactVisible()) {
        links.SetFormContactVisible(true);
        return;
    }
    // If window W covers the contacts window, showing it again should bring it to the front. When
    // the second check gives null or a different window, it stays visible; when W still covers it,
    // raising did not work and it is hidden.
    const HWND above = links.FormContactCoveredBy();
    if (!above) {
        links.SetFormContactVisible(false);
        return;
    }
    LogFmt(QStringLiteral("tidc: cf = not topmost, overrideWnd = %d"), {static_cast<qulonglong>(above)});
    links.SetFormContactVisible(true);
    const HWND after = links.FormContactCoveredBy();
    LogFmt(QStringLiteral("tidc: cf = not topmost, after V=True - overrideWnd = %d"), {static_cast<qulonglong>(after)});
    if (after == above)
        links.SetFormContactVisible(false);
}

void TKYTForm::TrayIconClickNoWait(TComponent *)
{
    TShellLinks &links = ShellLinks();
    if (!links.FormContactExists() || !links.FormContactOneClickMode())
        return;
    Log(QStringLiteral("TKYTForm.TrayIconClickNoWait"));
    links.SetFormContactVisible(true);
    // Pending messages are handled between showing and raising, so the window has taken in the
    // first request before it is asked to go on top.
    Application().ProcessMessages();
    links.NewMainWindowGoOnTop();
    Log(QStringLiteral("tidc: oneAndDblClick=>goOnTop"));
}

// ---------------------------------------------------------------- application events

void TKYTForm::AppException(TComponent *aSender)
{
    // Expects to run while an exception is being handled, since it reads std::current_exception().
    // If logging itself throws, the inner catch logs that second exception by the simpler route.
    try {
        LogException(QStringLiteral("SystemError "), std::current_exception(), aSender);
    } catch (...) {
        Log(QStringLiteral("ServerException() ") + KYTFormErrorText(std::current_exception()));
    }
}

void TKYTForm::AppShowHint(QString &aHintStr, bool &, THintInfo &aHintInfo)
{
    // Without a control, or with an empty hint, the text and position offered by the caller are
    // left as they are.
    if (!aHintInfo.HintControl || aHintInfo.HintControl->Hint.isEmpty())
        return;
    aHintStr = aHintInfo.HintControl->Hint;
    // The hint stays inside the work area of its monitor.
    TMonitor monitor;
    if (!Screen().MonitorFromPoint(aHintInfo.HintPos, monitor))
        return;
    const TRect area = monitor.WorkareaRect;
    // Right and Bottom are the first pixels outside the area, hence the minus one. With a work
    // area from 0 to 1920, an X of 2500 becomes 1919 and an X of -20 becomes 0. Only the starting
    // point is held inside, not the hint's width.
    aHintInfo.HintPos.X = std::max(area.Left, std::min(aHintInfo.HintPos.X, area.Right - 1));
    aHintInfo.HintPos.Y = std::max(area.Top, std::min(aHintInfo.HintPos.Y, area.Bottom - 1));
}

void TKYTForm::AppHelp(Word, std::intptr_t, bool &aCallHelp, bool &aHandled)
{
    // Help requests are marked as handled and the default help call is switched off, so nothing
    // opens.
    aCallHelp = false;
    aHandled = true;
}

// ---------------------------------------------------------------- settings and the bus

void TKYTForm::LoadColorsAndMainOptions(const QString &aFileName)
{
    LoadListColors(aFileName);
    {
        // The inner braces end this reader's life before the functions below are given the same
        // file.
        TIniFile ini(aFileName);
        ShellLinks().SetLogFormScaling(ini.ReadBool(QStringLiteral("Main"), QStringLiteral("logscaling"), false));
    }
    ApplyTrayIconAlwaysShow(LoadTrayIconAlwaysShow(aFileName), QCoreApplication::applicationFilePath(), Handle(), 0);
    LoadDesktopPCType(aFileName);
}

// Before an account has set a profile file there is nothing to read, and the options keep their
// present values. OnUserChanged sets the file first and then sends RM_LOAD_SETTINGS, which leads
// here.
void TKYTForm::LoadUserOptions()
{
    const QString file = ProfileIniFileName();
    if (file.isEmpty())
        return;
    TIniFile ini(file);
    const QString section = QStringLiteral("Options");
    SetLinkShortening({ini.ReadBool(section, QStringLiteral("CutCptUrls"), false),
                       ini.ReadBool(section, QStringLiteral("CutCptFile"), false)});
    UseOldStyleDialogs() = ini.ReadBool(section, QStringLiteral("ModalDialogsOldStyle"), false);
    SetRemindDefTimeFromSetting(ini.ReadString(section, QStringLiteral("ewdtRemindDefTime"), QStringLiteral("10:00")));
}

// The leading :: selects the global function over this member. Catalogue client and secrets may be
// null here; only the online client is required.
void TKYTForm::ReloadServerListFromINI()
{
    if (!FKYTCenter)
        return;
    TShellServices *set = TShellServices::Current();
    ::ReloadServerListFromINI(*FKYTCenter, CatalogClient(), FAutoSetKYTServers, FCurrentIniPath, set ? set->Secrets.get() : nullptr);
}

void TKYTForm::RELOAD_KYT_SERVERS()
{
    TShellLinks &links = ShellLinks();
    if (!links.FormContactExists()) {
        // No account has been set yet: nothing is connected to come back to.
        ReloadServerListFromINI();
        return;
    }
    Log(QStringLiteral("Идёт процесс смены настроек серверов"));
    Screen().SetCursor(crHourGlass);
    try {
        // The wanted status is noted before Disconnect, so that the connection can be brought back
        // to it afterwards.
        TContactList *list = links.FormContactContactList();
        const TUserStatus status = list ? list->ExpectedStatus() : usOffline;
        if (FKYTCenter)
            FKYTCenter->Disconnect();
        Application().ProcessMessages();
        // A std::exception from the reload is logged and the reconnection below is still tried.
        // Anything else thrown goes to the outer catch and skips it.
        try {
            ReloadServerListFromINI();
        } catch (const std::exception &e) {
            Log(QStringLiteral("Ошибка при смене настроек. ") + QString::fromUtf8(e.what()));
        }
        Application().ProcessMessages();
        // A user who had chosen to be offline stays offline.
        TRegContainer *reg = Registration();
        // Messages have been processed since the list was first fetched, and the window may have
        // closed meanwhile, so the pointer is asked for again.
        list = links.FormContactContactList();
        if (list && status != usWantAsk && status != usOffline && status != usDndOffline && reg && reg->ActiveTrader()) {
            list->SetOnLine(status, false);
            // A failure of this reconnection is reported to the user.
            list->TryConnectState = csttConnectErrorDialogNotShown;
        }
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.RELOAD_KYT_SERVERS "), std::current_exception());
    }
    Screen().SetCursor(crDefault);
    Log(QStringLiteral("Закончен процесс смены настроек серверов"));
}

namespace {

// The reconnect request of another part of the program.
constexpr UINT RM_RECONNECT_REQUEST = WM_USER + 2055;
const QString kNoticeTitle = QStringLiteral("Ombrelia");

// Null while the contacts window does not exist, which spares the callers below a separate test
// for the window.
TContactList *FormContactList()
{
    TShellLinks &links = ShellLinks();
    return links.FormContactExists() ? links.FormContactContactList() : nullptr;
}

bool IsUserAskedToGoOnline()
{
    TContactList *list = FormContactList();
    return list && list->TryConnectState == cstUserAskedToGoOnline;
}

// True only while the notice is still pending and the attempts have run out. ConnectionFailed then
// changes the state, so later failures do not repeat the notice.
bool IsConnectErrorDialogDue()
{
    TContactList *list = FormContactList();
    return list && list->TryConnectState == csttConnectErrorDialogNotShown && IsConnectTriesExceeded();
}

QString BoolText(bool aValue)
{
    return aValue ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

void TKYTForm::OnKYTMessage(TComponent *, TMessage &aMessage)
{
    TShellLinks &links = ShellLinks();
    switch (aMessage.Msg) {
    case RM_IDLE_POSITION_CHANGED:
        if (aMessage.WParam == 0)
            links.TryRunUsageCounter();
        break;
    case RM_KYTSETTINGS_CHANGED:
        if (CatalogClient() && GetIsSettingsElementChanged(CatalogClient(), QStringLiteral("CONTROL_VERSION_MDARVO")))
            links.RefreshParamsFormUpdateInfo();
        // The organisation moved its web services: the next web request goes to the new hosts.
        if (CatalogClient() && GetIsSettingsElementChanged(CatalogClient(), QStringLiteral("KYT_SERVERS")))
            ApplyDeploymentHosts(ReadDeploymentHosts(CatalogClient(), FCurrentIniPath));
        break;
    case RM_KYTCENTER_STATE_CHANGED:
        if (FKYTCenter) {
            const TOnlineClientStates state = FKYTCenter->State();
            // The tray icon moves while either state is present and stops with the first state
            // message that carries neither.
            links.SetTrayAnimate(state.Contains(ocsConnecting) || state.Contains(ocsReconnecting));
        }
        break;
    case RM_CONNECT_LOST:
    case RM_CONNECT_FAILD:
        ConnectionFailed(aMessage);
        break;
    case RM_RECONNECT_REQUEST:
        ReconnectRequested();
        break;
    case RM_LOAD_SETTINGS:
        LoadUserOptions();
        links.TryRunUsageCounter();
        // The status is sent again so that a changed setting reaches the server.
        PostMessage(Handle(), WM_RESEND_ONLINE_STATUS, 0, 0);
        break;
    case RM_NEW_HOUR:
        Log(GetProcessInfoText());
        links.TryRunUsageCounter();
        break;
    default:
        break;
    }
}

void TKYTForm::ConnectionFailed(const TMessage &aMessage)
{
    Log(QStringLiteral("OnKYTCenterNeedReconnect"));
    // The disconnect made by TotalCloseQuery comes back as a lost connection, and no notice should
    // pop up for it.
    if (FTotalCloseCount > 0)
        return;
    TShellLinks &links = ShellLinks();
    links.SetTrayAnimate(false);
    const bool lost = aMessage.Msg == RM_CONNECT_LOST;
    const auto sender = static_cast<TErrorSender>(aMessage.WParam);
    const auto code = static_cast<Integer>(aMessage.LParam);
    TContactList *list = FormContactList();
    // These three codes share one branch and the text depends on the case. A failed attempt always
    // gets the "could not go online" text; for a lost session, 44 reports going offline on all
    // devices, while 3 and 17 report work on another computer.
    if (sender == esServer && (code == 3 || code == 17 || code == 44)) {
        // The server ended the session because of the user: not worth a notice when it
        // completes the user's own going offline.
        if (lost && code == 44 && list && list->DoDropForOfflineForAll())
            return;
        if (lost && code == 3 && list && list->DoDropForOffline())
            return;
        TCatalogUsers *users = UsersCatalog();
        const QString name = users ? users->CurrUserViewName() : QString();
        QString text;
        if (!lost)
            text = QStringLiteral("Не удалось выйти в сеть. Пользователь ") + name + QStringLiteral(" работает системе с другого комьютера.");
        else if (code == 44)
            text = QStringLiteral("Разрыв соединения. Пользователь ") + name + QStringLiteral(" вышел в off-line на всех устройствах.");
        else
            text = QStringLiteral("Разрыв соединения. Пользователь ") + name + QStringLiteral(" работает в системе с другого комьютера.");
        links.ShowTrayBalloonHint(kNoticeTitle, text, tbiError, 10);
        TIniFileEx *settings = AcquireIniFileEx();
        const bool dontGoOnline = settings->ReadBool(QString(), QStringLiteral("ChDontGoOnlineAtUnlock"), false);
        ReleaseIniFileEx();
        // With this option set, automatic away is switched off after the server has ended the
        // session in favour of another device.
        if (dontGoOnline)
            links.SetAutoAwayEnabled(false);
        return;
    }
    if (sender == esServer && code == 11) {
        OnPasswordRejected();
        return;
    }
    // Any other failure: the job's own reading of the reporter and the code gives the text.
    TJob job;
    job.ReceiveError(sender, code);
    const QString text = QStringLiteral("Не удалось выйти в сеть. Ошибка[") + QString::number(job.ErrorCode()) + QStringLiteral("] \"") +
                         job.ErrorString() + QStringLiteral("\".");
    // A lost connection is only logged. A failed attempt shows a balloon if the user asked to go
    // online or the attempts have run out, and the state then becomes "already shown". The next
    // automatic failure finds both flags false and goes to the log alone.
    if (!lost) {
        const bool click = IsUserAskedToGoOnline();
        const bool many = IsConnectErrorDialogDue();
        if (click || many) {
            Log(QStringLiteral("TKYTForm.OnKYTMessage RM_CONNECT_FAILD show dialog click=") + BoolText(click) + QStringLiteral(" many=") +
                BoolText(many));
            links.ShowTrayBalloonHint(kNoticeTitle, text, tbiError, 10);
            if (list)
                list->TryConnectState = csttConnectErrorDialogAlreadyShown;
        }
    }
    Log(text);
}

// Goes offline, waits FReconnectWaitMs and goes online again. It does nothing without a contact
// list or when the client is not online to begin with.
void TKYTForm::ReconnectRequested()
{
    TContactList *list = FormContactList();
    if (!list || !GetIsClientOnline(FKYTCenter))
        return;
    list->SetOnLine(usOffline, false);
    // The event loop runs meanwhile: other messages of the bus and the windows go on. (Not a
    // nested QEventLoop: once the application was asked to quit it would return at once.)
    const QDeadlineTimer deadline(FReconnectWaitMs);
    // WaitForMoreEvents sleeps until some event arrives. This timer supplies one at the deadline;
    // with an otherwise idle queue the loop would sleep past it.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(FReconnectWaitMs);
    while (!deadline.hasExpired() && !Application().Terminated())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The contacts window may have closed during the wait, so the list is fetched again and the
    // old pointer is not reused.
    if (TContactList *again = FormContactList())
        again->SetOnLine(usOnline, false);
}

void TKYTForm::OnPasswordRejected()
{
    ShellLinks().ShowTrayBalloonHint(QStringLiteral("Пароль в системе не принят"),
                                     QStringLiteral("Для продолжения работы необходимо пройти авторизацию"), tbiInfo, 10);
    TRegContainer *reg = Registration();
    // The login is brought up while the account is still active, and only afterwards is the active
    // account cleared.
    ForgetPasswordAndShowLogin(reg);
    if (reg)
        reg->SetActiveTrader(nullptr, false);
}

// ---------------------------------------------------------------- the account change

namespace {

// The user's own settings file. One function for every place that names it, so that the
// file logged, the file set before the change and the file the subscribers read are one.
QString UserProfileIniPath(Integer aUserID)
{
    // For account 25 the folder asked for is "25/" and the file name is appended without a
    // separator, so GetUserDataDir has to return a path that ends in one.
    return GetUserDataDir(QString::number(aUserID) + QLatin1Char('/'), true) + QStringLiteral("profile.ini");
}

} // namespace

// Points the profile file and the catalogue database at the account's own folder. A database that
// will not open requests termination but does not throw, so OnUserChanged carries on to its end
// and undoes its update lock.
void TKYTForm::SetUserDataPaths(Integer aUserID)
{
    TBaseCatalogClient *client = CatalogClient();
    const QString sub = QString::number(aUserID) + QLatin1Char('/');
    SetProfileIniFileName(UserProfileIniPath(aUserID));
    if (!client)
        return;
    // A load still reading the previous file ends before the file changes under it.
    client->WaitForLoad();
    client->SetDbPath(GetUserDataDir(sub, false));
    // The global catalogue database is given the client's bridge again after the path has changed,
    // before the new file is opened.
    GetCatalogDB()->SetBridge(client->DBBridge());
    if (TryOpenDB(client->DBBridge(), btCatalog, true)) {
        client->CheckDBValid();
    } else {
        Log(QStringLiteral("TKYTForm.OnUserChanged no TryOpenDB btCatalog => app terminate"));
        Application().Terminate();
    }
}

// Moves everything to the account now active in the registration: subscribers are warned, data
// paths and catalogue switched, session credentials set, then the contacts window and updater
// renewed. It does nothing unless client, registration and session all exist.
void TKYTForm::OnUserChanged(TTrader *)
{
    TShellServices &set = TShellServices::Required();
    TBaseCatalogClient *client = set.CatalogClient.get();
    TRegContainer *reg = set.Registration.get();
    if (!client || !reg || !FKYTCenter)
        return;
    // The pending reopening is being carried out now, so a later password change only refreshes
    // the credentials.
    FClosedForUserChange = false;
    TShellLinks &links = ShellLinks();
    // Matched by EndUpdate at the end. Both catch blocks below let the method run on, so the
    // update lock is lifted even after a failure.
    client->BeginUpdate();
    TIniFileEx *settings = nullptr;
    // Read before SetUser replaces it, because subscribers to RM_USER_CHANGING are told both the
    // old and the new id.
    const Integer oldID = static_cast<Integer>(FKYTCenter->KYTID());
    const Integer newID = reg->ActiveTraderID();
    try {
        // A failure while switching data ends only this inner part. The contacts window, the
        // updater and the messages below are still dealt with, so the user is not left without a
        // window.
        try {
            SendKYTMessage(RM_USER_CHANGING, static_cast<WPARAM>(oldID), static_cast<LPARAM>(newID));
            // The daily counter belongs to the user: the old one's hit goes to his own file.
            links.UsageCounterUserChanging();
            const QString profile = UserProfileIniPath(newID);
            Log(QStringLiteral("OnUserChanging user_ini_file=") + profile);
            SetProfileIniFileName(profile);
            if (set.OnlineObjects)
                set.OnlineObjects->UserChanging = true;
            Log(QStringLiteral("OnUserChanging"));
            SetUserDataPaths(newID);
            if (TKYTCatalogRcv *rcv = CatalogRcv()) {
                rcv->ReinitCatalogRcv();
                // Read beside the main thread and built in short slices: the contacts window
                // shows at once and fills as the catalogue arrives.
                rcv->CatalogTypeNeeded(cgtMain, true);
            }
            try {
                ReloadServerListFromINI();
            } catch (...) {
                LogTagWarning(QStringLiteral("TKYTForm.OnUserChanged"), QStringLiteral("ReloadServerListFromINI"));
            }
            // Acquired only after the profile path points to the new account. The pointer stays
            // null if an earlier step threw, and the release at the end tests it so that the pair
            // stays balanced.
            settings = AcquireIniFileEx();
            // Rights come only from the server's reply after sign-in: the copy the contact list
            // keeps in the user's own settings file could have been edited by anyone.
            if (TTrader *trader = reg->ActiveTrader())
                trader->SetRightStr(QStringLiteral("undefined"));
            links.HideTrayBalloonHint();
            if (TTrader *trader = reg->ActiveTrader()) {
                // The server password exists only here, for the session: never stored or logged.
                FKYTCenter->SetUser(static_cast<Cardinal>(trader->KYT_ID()), GetKYTPWD(QString(), trader->S()));
                Log(QStringLiteral("New User is ") + QString::number(trader->KYT_ID()));
            } else {
                // The demo user's placeholder is a setting of the installation (empty unless set).
                const QString demo = TIniFile(FCurrentIniPath).ReadString(QStringLiteral("Main"), QStringLiteral("DemoUserPassword"), QString());
                FKYTCenter->SetUser(static_cast<Cardinal>(kNoAccountID), demo.toUtf8());
                Log(QStringLiteral("New User is Demo"));
            }
            if (TKYTCatalogRcv *rcv = CatalogRcv())
                FKYTCenter->AddToSubscribeList(rcv);
            client->SetCurrentUserID(reg->ActiveTraderID());
            if (TCatalogUsers *users = UsersCatalog())
                users->DropAllStatuses();
        } catch (...) {
            LogException(QStringLiteral("TKYTForm.OnUserChanged "), std::current_exception());
        }
        // The window must exist before it is told about the new account on the next line.
        links.EnsureFormContact();
        links.ContactListUserChanged(static_cast<Cardinal>(newID), GetUserDataDir(QString::number(newID) + QLatin1Char('/'), true));
        links.ReleaseAutoUpdater();
        links.AcquireAutoUpdater(FCurrentIniPath, client);
        // Sent at once, so LoadUserOptions reads the new profile here; the "done" message is
        // posted and arrives later, through the event loop.
        SendKYTMessage(RM_LOAD_SETTINGS, 1, 0);
        PostKYTMessage(RM_USER_CHANGE_DONE, 0, 0);
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.OnUserChanged "), std::current_exception());
    }
    // Placed after both catch blocks so that the flag does not stay set when the change fails part
    // way.
    if (set.OnlineObjects)
        set.OnlineObjects->UserChanging = false;
    if (settings)
        ReleaseIniFileEx();
    client->EndUpdate();
    // Delivers a command line that was waiting for the contacts window. The task is wrapped by
    // FTaskGuard, which the destructor closes, so it does not call into a destroyed form.
    AddOneQueueTaskPostpone(0, FTaskGuard.Task(this, &TKYTForm::PostCmdLineToFormContact));
}

// The service set and its links are tested because the queue may run this at a moment when either
// is missing.
void TKYTForm::PostCmdLineToFormContact()
{
    // A background queue's thread: the link only posts a message.
    if (TShellServices *services = TShellServices::Current())
        if (services->Links)
            services->Links->PostCmdLineToFormContact();
}

void TKYTForm::OnActiveTraderPwdChanged(TTrader *aTrader)
{
    Log(QStringLiteral("OnActiveTraderPwdChanged"));
    TRegContainer *reg = Registration();
    if (!reg || !FKYTCenter)
        return;
    // The change of user closed the windows and the session: the same account signing in
    // again comes back as any user signing in does (online, his contacts, his windows).
    if (FClosedForUserChange) {
        Log(QStringLiteral("OnActiveTraderPwdChanged: the same user signs in again after the change of user"));
        // OnUserChanged also passes the new password to the session, so nothing more is needed on
        // this path.
        OnUserChanged(aTrader);
        return;
    }
    if (TTrader *trader = reg->ActiveTrader())
        FKYTCenter->SetUser(static_cast<Cardinal>(trader->KYT_ID()), GetKYTPWD(QString(), trader->S()));
}

// Called through a lambda that captures no form, so it depends on no instance. Exceptions are
// caught and logged here, so they do not pass into the connection thread's own code.
void TKYTForm::OnKYTCenterRcvHello(Cardinal, Cardinal, Cardinal aServerTime)
{
    // The connection thread: only the log is touched.
    try {
        // The web session id opens web pages: the log gets its tag only.
        LogFmt(QStringLiteral("НАЧАЛО СЕССИИ. ВРЕМЯ НА СЕРВЕРЕ=%d ВРЕМЯ НА ЛОКАЛЬНОЙ МАШИНЕ=%d, BIAS=%f, WebSessionId=%s"),
               {static_cast<qlonglong>(aServerTime), static_cast<qlonglong>(LocalDateTimeToUTCUnix(Now())), GetTimeZoneBias(),
                WebSessionLogTag(GetWebSessionID())});
    } catch (...) {
        LogException(QStringLiteral("TKYTForm.OnKYTCenterRcvHello"), std::current_exception());
    }
}
