// The version check and the update: the updater, the download on a thread of its own with
// its progress window, and the package applied after the event loop.
#include "program/ProgramLinks.h"
#include "program/ProgramEntry.h"

#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/RegContainer.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Messages/Data/SendingController.h"
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"
#include "ZUD/Messages/MsgActions.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/CatalogViews/BaseCatContainer.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogWindows/StoredLayouts.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/CatalogWindows/FormTypeLiveMsg.h"
#include "ZUD/Boards/Data/ForumController.h"
#include "ZUD/Boards/Data/UnreadController.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Boards/Data/UnitUserCallBack.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/Marks/Data/ControlMarks.h"
#include "ZUD/Marks/Data/ControlNotepad.h"
#include "ZUD/UIServices/KYTManager.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Telephony/SipPhoneActions.h"
#include "ZUD/Telephony/TelephonyServices.h"
#include "SDK/Windows/LogForm.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/LogReport.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Boards/Data/AutoUpdater.h"
#include "ZUD/Boards/UpdateProgressForm.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/HotBar.h"
#include "SDK/AppSystem.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/Controls/MessageDialogs.h"
#include "platform/Thread.h"
#include <QCoreApplication>
#include <QProcess>
#include <QFile>
#include <QTimer>
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "program/ProgramNoteMenus.h"
#include "program/ProgramTasks.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/UIServices/DarvoMsgTabs.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"

#include <algorithm>
#include <cstdio>


// The build's update key: packages are signed with its private half, which the deployment
// keeps; this public half checks them.
constexpr const char *kBuildUpdatePublicKey = "-----BEGIN PUBLIC KEY-----\n"
                                              "MCowBQYDK2VwAyEATsw8CGlGgFkJqnYh3VSjWfqQfZFW9kqesT8vmIiieUg=\n"
                                              "-----END PUBLIC KEY-----\n";

// A demonstration's server signs with a key of its own, named by its set-up the way
// KYT_CA_FILE names its certificates; else the build's. aWhy tells why a named file was not
// taken.
static QByteArray ProgramUpdatePublicKey(QString &aWhy)
{
    // An unset variable and an empty one both read as empty here, and both lead to the build's
    // key.
    const QByteArray file = qgetenv("KYT_UPDATE_KEY_FILE");
    if (!file.isEmpty()) {
        QFile f(QString::fromLocal8Bit(file));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
        // An unreadable file is not an error for the caller: the reason goes into aWhy and the
        // build's key is returned below. Callers should report aWhy, or the change of key goes
        // unnoticed.
        aWhy = QStringLiteral("KYT_UPDATE_KEY_FILE cannot be read: ") + f.fileName();
    }
    return QByteArray(kBuildUpdatePublicKey);
}

// Picks the key in this order: the one set on this object, then the file named in the environment,
// then the build's own. A file that could not be read is logged here, while the installer process
// prints the same reason to stderr.
QByteArray TProgramLinks::UpdatePublicKey() const
{
    if (!UpdatePublicKeyPem.isEmpty())
        return UpdatePublicKeyPem;
    QString why;
    const QByteArray key = ProgramUpdatePublicKey(why);
    if (!why.isEmpty())
        ::Log(why);
    return key;
}

// Runs in the separate installer process that ApplyPendingUpdate starts. It returns 2 for wrong
// arguments and otherwise the code of InstallUpdateAfterProcess, where 0 means success. Messages
// go to stderr.
int RunUpdateInstaller(const QStringList &aArgs)
{
    // --install-update PID PACKAGE SIGNATURE TARGET
    if (aArgs.size() != 5 || aArgs[0] != QLatin1String(kUpdateInstallerArg)) {
        std::fprintf(stderr, "KYT-Center %s: wrong arguments\n", kUpdateInstallerArg);
        return 2;
    }
    QString why, error;
    // The key is worked out again in this process and is not taken from the command line. The
    // child inherits the environment, so a named key file is seen here too.
    const QByteArray key = ProgramUpdatePublicKey(why);
    if (!why.isEmpty())
        std::fprintf(stderr, "KYT-Center %s: %s\n", kUpdateInstallerArg, qPrintable(why));
    bool pidOk = false;
    // A process number that does not parse is passed on as 0.
    const Int64 pid = aArgs[1].toLongLong(&pidOk);
    // Long enough for the program's own end (its threads, its databases) on a loaded machine.
    const int code = InstallUpdateAfterProcess(pidOk ? pid : 0, TPendingUpdate{aArgs[2], aArgs[3]}, key, aArgs[4], 120000, error);
    if (code != 0)
        std::fprintf(stderr, "KYT-Center %s: %s\n", kUpdateInstallerArg, qPrintable(error));
    return code;
}

// A download of an update on a thread of its own; the main thread polls it (progress, end).
class TProgramLinks::TUpdateFetch : public TThread
{
public:
    // Created suspended: RunAppUpdate still has to set the form, the progress window and the timer
    // before it calls Start.
    TUpdateFetch(const TNowAppUpdateVersionInfo &aInfo, const TAutoUpdaterConfig &aConfig, const QString &aFolder)
        : TThread(true), Info(aInfo), Config(aConfig), Folder(aFolder)
    {
    }
    ~TUpdateFetch() override
    {
        // Cancelling first keeps the wait short; without it the destructor would block until the
        // download ended by itself. The wait has to happen here, before the members are destroyed,
        // because Execute uses them.
        Http.cancelByUser();
        WaitFor();
    }
    // The thread works on its own copies, so a change to the updater, or its release, during a
    // download does not reach it.
    TNowAppUpdateVersionInfo Info;
    TAutoUpdaterConfig Config;
    QString Folder;
    // Shared while the thread runs: the thread downloads through it, and the main thread reads its
    // progress and cancels it.
    TWinHTTP Http;
    // The results are plain fields written by the thread. The main thread may read them only after
    // Finished is true and WaitFor has returned.
    TPendingUpdate Pending;
    QString Error;
    int Code = 0;
    bool Ok = false;
    std::atomic<bool> Finished{false};
    // Used by the main thread alone: it is handed to the close query once the download has
    // succeeded.
    TCustomForm *ExceptForm = nullptr;
    // The timer belongs to the fetch, so deleting the fetch from inside the timer's handler would
    // destroy a timer that is still firing.
    std::unique_ptr<QTimer> Poll;

protected:
    void Execute() override
    {
        try {
            Http.ApplyConfiguredProxy();
            // The download function is passed in, so the fetch goes through this object's Http,
            // which is what makes progress and cancelling work.
            Ok = FetchVerifiedUpdate(
                Info, Config, Folder,
                [this](const QString &aUrl, const QString &aPath, Int64 aExpected, QString &aError, int &aCode) {
                    return HttpGetToFile(Http, aUrl, aPath, aExpected, aError, aCode);
                },
                Pending, Error, Code);
        } catch (...) {
            // An exception must not leave the thread. It becomes a failed result with its text;
            // Code keeps whatever value it had by then.
            Ok = false;
            Error = ExceptionMessage(std::current_exception());
        }
        // Set last and on both paths. If it were skipped after an exception, the poll would wait
        // forever; if it came earlier, the results could be read half written.
        Finished = true;
    }
};

void TProgramLinks::TUpdateFetchEnd::operator()(TUpdateFetch *aFetch) const
{
    // The deletion is done here because the class is complete at this point; a place that sees
    // just its declaration could not run the destructor.
    delete aFetch;
}

// Makes the updater for this build and connects it to its settings and catalogue. A failure is
// logged and goes no further, so the other methods test FUpdater before using it.
void TProgramLinks::AcquireAutoUpdater(const QString &aIniPath, TBaseCatalogClient *aClient)
{
    try {
        TAutoUpdaterConfig config;
        config.Host = UpdateHost;
        config.PublicKeyPem = UpdatePublicKey();
        // The version record carries the build number in its last part, with the first three parts
        // zero.
        FUpdater = std::make_unique<TAutoUpdater>(TFileVerRec{0, 0, 0, GetAppBuildNumber()}, std::move(config));
        FUpdater->InitUpdater(aIniPath);
        FUpdater->SetCatalogClient(aClient);
    } catch (...) {
        LogException(QStringLiteral("TProgramLinks.AcquireAutoUpdater"), std::current_exception());
    }
}

void TProgramLinks::ReleaseAutoUpdater()
{
    FUpdater.reset();
}

// Starts the download and returns at once; UpdateFetchPoll does the rest. The order is fetch
// object, progress window, timer, thread.
void TProgramLinks::RunAppUpdate(TCustomForm *aExceptForm)
{
    // A fetch that still exists blocks a second one, so repeated requests during a download do
    // nothing.
    if (!FUpdater || !FUpdater->Info().CanUpdate || FUpdateFetch)
        return;
    const TNowAppUpdateVersionInfo info = FUpdater->Info();
    FUpdateFetch.reset(new TUpdateFetch(info, FUpdater->Config(), MakePrivateUpdateFolder()));
    FUpdateFetch->ExceptForm = aExceptForm;
    // The window is a convenience: if it cannot be made, the error is logged and the download goes
    // on without it.
    try {
        const QString store = info.appMarketPageLink.isEmpty() ? WebMobileHost() : info.appMarketPageLink;
        FUpdateProgress = new TDWRFMessageForm(nullptr, store, info.appUpdVerCaption);
        // Cancelling forgets the window so that the poll no longer touches it, and asks the
        // transfer to stop. The fetch itself stays until the poll sees that the thread has
        // finished.
        FUpdateProgress->OnCancel = [this](TComponent *) {
            FUpdateProgress = nullptr;
            if (FUpdateFetch)
                FUpdateFetch->Http.cancelByUser();
        };
        FUpdateProgress->Show();
    } catch (...) {
        FUpdateProgress = nullptr;
        LogException(QStringLiteral("TProgramLinks.RunAppUpdate progress"), std::current_exception());
    }
    FUpdateFetch->Poll = std::make_unique<QTimer>();
    // The timer's signal comes on the main thread ten times a second, which lets UpdateFetchPoll
    // use windows freely.
    QObject::connect(FUpdateFetch->Poll.get(), &QTimer::timeout, [this] { UpdateFetchPoll(); });
    FUpdateFetch->Poll->start(100);
    FUpdateFetch->Start();
}

// Returns whether the answer is known now. With false, the window stays registered with the
// updater; with true, the registration is cleared and the result can be shown at once. Without an
// updater the answer is true and nothing is shown.
bool TProgramLinks::CheckAppVersionNow(TControl *aControl, TCustomForm *aForm, bool aShowResult)
{
    if (!FUpdater)
        return true;
    // Registered before the check starts, so the updater already has the window while it checks.
    if (aForm)
        FUpdater->SetWaitingWindow(aForm->Handle());
    const bool known = FUpdater->DoCheckVersion(true, false);
    if (known) {
        FUpdater->SetWaitingWindow(HWND{});
        if (aShowResult)
            ShowAppUpdateDialog(aControl, aForm);
    }
    return known;
}

bool TProgramLinks::GetAppHasUpdate() const
{
    return FUpdater && FUpdater->GetAppHasUpdate();
}

QString TProgramLinks::AppUpdVerCaption() const
{
    return FUpdater ? FUpdater->Info().appUpdVerCaption : QString();
}

QString TProgramLinks::AppUpdateCheckFailure() const
{
    // An empty text means no failure, and also that there is no updater.
    return FUpdater ? FUpdater->LastCheckFailure() : QString();
}

void TProgramLinks::StartAppVersionCheck()
{
    if (FUpdater)
        FUpdater->DoCheckVersion(true, false);
}

void TProgramLinks::ShowAppUpdateDialog(TControl *aControl, TCustomForm *aForm)
{
    (void)aControl;
    // The failure is tested before CanUpdate; otherwise a failed check could be reported as "no
    // new versions".
    if (FUpdater && !FUpdater->LastCheckFailure().isEmpty()) {
        // No answer is no news: the user is told which failure, and may try again.
        ShowMessageDlgEx(aForm, QStringLiteral("Не удалось проверить обновления: ") + FUpdater->LastCheckFailure(), mtError,
                         mbOKOnly, false, false);
        return;
    }
    if (!FUpdater || !FUpdater->Info().CanUpdate) {
        ShowMessageDlgAutoClose(aForm,
                                QStringLiteral("Новых версий нет. Попробуйте повторить\r\n проверку обновлений позднее\r\n"),
                                mtInformation, mbOKOnly, 13000, mrOk);
        return;
    }
    // An answer other than Yes, including a closed dialog, leaves everything as it was.
    if (ShowMessageDlgEx(aForm, QStringLiteral("Появилась новая версия! Провести обновление?"), mtConfirmation, mbYesNo, false,
                         false) == mrYes)
        RunAppUpdate(aForm);
}

// Runs on the main thread at each timer tick: it moves the progress bar and, once the thread is
// done, collects the result, then either reports the failure or prepares the update and asks the
// program to close.
void TProgramLinks::UpdateFetchPoll()
{
    if (!FUpdateFetch)
        return;
    // The window may be missing, either because it failed to open or because the user cancelled.
    if (FUpdateProgress)
        FUpdateProgress->SetProgressPosition(FUpdateFetch->Http.progressPosition());
    if (!FUpdateFetch->Finished)
        return;
    // Stopped first, because the dialogs below run their own event loop and another tick would
    // enter this handler again.
    FUpdateFetch->Poll->stop();
    // Finished is set inside Execute, so the thread may still be on its way out at this moment.
    FUpdateFetch->WaitFor();
    // Copied out because the fetch is about to be destroyed: the queued reset can run inside a
    // dialog's event loop, before the rest of this method has finished.
    const bool ok = FUpdateFetch->Ok;
    const int code = FUpdateFetch->Code;
    const QString error = FUpdateFetch->Error;
    const QString url = FUpdateFetch->Info.UpdateUrl;
    TCustomForm *except = FUpdateFetch->ExceptForm;
    const TPendingUpdate pending = FUpdateFetch->Pending;
    // The thread goes once this handler has returned (its timer is calling us).
    RunOnMain(FLifetime, [this] { FUpdateFetch.reset(); });
    // The pointer is cleared before the window closes, so nothing called during the closing finds
    // it through FUpdateProgress.
    if (TDWRFMessageForm *form = std::exchange(FUpdateProgress, nullptr))
        form->CloseDone();
    if (!ok) {
        // Cancelled by the user: quietly. Anything else is told, and the address offered
        // to the browser when it is https; the program runs on.
        if (code == 499)
            return;
        Log(QString::asprintf("RunUpdater url=\"%s\" error!!! code=%d text=\"%s\"", qPrintable(url), code, qPrintable(error)));
        const QString text = QStringLiteral("Не удалось загрузить обновление. \r\nОшибка \"") + error + QStringLiteral("\"");
        // The message belongs to the active form, or to no form when there are no window services.
        TCustomForm *active = TWindowServices::Current() ? Screen().ActiveForm() : nullptr;
        // A package whose signature does not hold is nobody's to install, by hand neither.
        if (code == kUpdateSignatureRefused) {
            ShowMessageDlgEx(active, QStringLiteral("Обновление не загружено: подпись пакета не подтверждена"), mtError, mbOKOnly,
                             false, false);
            return;
        }
        // The comparison is case-sensitive, and an address of another kind gets the plain error
        // without being opened.
        if (url.startsWith(QLatin1String("https://"))) {
            ShowMessageDlgEx(active, text + QStringLiteral("\r\nВы можете установить обновление вручную. \r\nСсылка \"") + url +
                                         QStringLiteral("\" будет передана вашему браузеру"),
                             mtError, mbOKOnly, false, false);
            OpenKytUrl(nullptr, url);
        } else {
            ShowMessageDlgEx(active, text, mtError, mbOKOnly, false, false);
        }
        return;
    }
    // Stored before the close query, so it is ready for ApplyPendingUpdate after the event loop.
    // It is dropped again if the program does not close, which includes the case of no main form.
    FPendingUpdate = std::make_unique<TPendingUpdate>(pending);
    TKYTForm *form = KYTForm();
    if (form && form->TotalCloseQuery(except, false, QStringLiteral("RunUpdater url=") + url))
        Application().Terminate();
    else
        FPendingUpdate.reset(); // a window refused: nothing is applied
}

// Called after the event loop; without a stored update it does nothing. It starts the installer
// and does not wait for it.
void TProgramLinks::ApplyPendingUpdate()
{
    if (!FPendingUpdate)
        return;
    // Moved out of the member, so a second call finds nothing and cannot start a second installer.
    const std::unique_ptr<TPendingUpdate> pending = std::move(FPendingUpdate);
    const QString target = UpdateTargetDir.isEmpty() ? QCoreApplication::applicationDirPath() : UpdateTargetDir;
    // The installer is this program in a process of its own: it installs once this process
    // has ended, so no file of the running program is replaced under it.
    const QString installer = UpdateInstallerPath.isEmpty() ? QCoreApplication::applicationFilePath() : UpdateInstallerPath;
    // A positive UpdateWaitPid replaces this process as the one the installer waits for.
    const Int64 pid = UpdateWaitPid > 0 ? UpdateWaitPid : QCoreApplication::applicationPid();
    QProcess process;
    process.setProgram(installer);
    // These five arguments, in this order, are what RunUpdateInstaller checks and reads by index;
    // a change here needs the same change there.
    process.setArguments({QLatin1String(kUpdateInstallerArg), QString::number(pid), pending->PackagePath, pending->SignaturePath, target});
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 started = 0;
    // Detached, so the child outlives this process. A start is all that can be logged here, since
    // the installation itself happens later.
    if (process.startDetached(&started))
        Log(QStringLiteral("The update is installed into %1 once the program has ended (installer %2)").arg(target).arg(started));
    else
        Log(QStringLiteral("The update's installer did not start: ") + installer);
}
