#include "program/ProgramEntry.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/InstanceHandOff.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/ShellMessageBoxes.h"
#include "ZUD/Shell/UnitLogin.h"
#include "platform/InstanceLink.h"
#include "platform/Messages.h"
#include "program/KYTApplication.h"
#include "program/ProgramGapLog.h"
#include "program/ProgramLinks.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The self-pipe of the termination signals: the handler, which may touch nothing else, writes
// to it; made once for the process.
int gEntrySignalPipe[2] = {-1, -1}; // static: process hook (written by a signal handler)

void EntryOnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(gEntrySignalPipe[1], &c, 1);
}

TShellDialogs &EntryDialogs()
{
    TShellServices *set = TShellServices::Current();
    return set && set->Dialogs ? *set->Dialogs : ShellMessageBoxes();
}

// The end of the session as the system asks it: the main form decides, and when it agrees
// the run ends.
bool EntryEndSession(const char *aWhy)
{
    TKYTForm *form = KYTForm();
    if (!form) {
        Application().Terminate();
        return true;
    }
    Log(QStringLiteral("End of session requested: ") + QLatin1String(aWhy));
    if (SendMessage(form->Handle(), WM_QUERYENDSESSION, 0, 0) == 0)
        return false;
    Application().Terminate();
    return true;
}

// SIGTERM and SIGINT reach the main thread through a socket pair.
void EntryInstallEndOfSession(QApplication &aApp)
{
    if (gEntrySignalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gEntrySignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(gEntrySignalPipe[0], QSocketNotifier::Read, &aApp);
    QObject::connect(notifier, &QSocketNotifier::activated, &aApp, [] {
        char buf[16];
        [[maybe_unused]] ssize_t n = ::read(gEntrySignalPipe[0], buf, sizeof(buf));
        EntryEndSession("signal");
    });
    struct sigaction sa = {};
    sa.sa_handler = &EntryOnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    QObject::connect(&aApp, &QGuiApplication::commitDataRequest, &aApp, [](QSessionManager &aManager) {
        if (!EntryEndSession("session manager"))
            aManager.cancel();
    });
}

// The folder of the program file, links resolved.
QString EntryProgramFolder()
{
    const QString file = GetFinalFileName(QCoreApplication::applicationFilePath());
    return QFileInfo(file).absolutePath();
}

} // namespace

int RunKYTCenter(QApplication &aApp)
{
    TKYTApplication program;
    // For measuring the program as its user feels it; nothing unless the environment asks.
    const std::unique_ptr<TMainThreadGapLog> gapLog = MainThreadGapLogFromEnvironment();
    QDir::setCurrent(EntryProgramFolder());
    TShellLinks &links = ShellLinks();
    if (links.SendSupportMailIfAsked())
        return 0;

    TInstanceLink link;
    QString error;
    if (!link.Create(InstanceLinkName(GetDataDir()), error))
        std::fprintf(stderr, "KYT-Center: no single-instance link (%s); starting anyway\n", qPrintable(error));
    if (link.AlreadyExisted()) {
        int code = 0;
        // 0 while the running instance is still starting: nothing is sent.
        if (link.ReadWindow() != 0) {
            LRESULT answer = 0;
            const QString text = MakeHandOffText(CommandLineParams());
            if (!link.Send(WM_COPYDATA, kHandOffCopyData, HandOffData(text), answer) ||
                answer != static_cast<LRESULT>(kHandOffCopyData)) {
                EntryDialogs().ShowMessage(QStringLiteral("Приложение уже запущено но не отвечает"));
                code = 1;
            }
        }
        link.Close();
        return code;
    }

    // The end of the session asks the main form from now on (before it exists, it just ends).
    EntryInstallEndOfSession(aApp);
    TApplication &app = Application();
    app.HintHidePause *= 2;
    app.MainFormOnTaskBar = false;
    app.ShowMainForm = false;

    int exitCode = 0;
    try {
        TKYTForm *form = program.CreateMainForm();
        form->HideWindowFromTaskbar();
        if (form->KytEvents()) {
            if (!link.Publish(form->Handle(), TKYTForm::LinkMessages(), error))
                Log(QStringLiteral("Single-instance link not published: ") + error);
            ShowLoginOrAutoLogin(form->Registration());
        } else {
            exitCode = 1;
        }
    } catch (...) {
        QString text = QStringLiteral("unknown exception");
        try {
            throw;
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
            // Not a standard exception: "unknown exception" stands.
        }
        EntryDialogs().ShowSystemMessage(text, QStringLiteral("Сообщение об ошибке"));
        app.Terminate();
        exitCode = 1;
    }
    if (!app.Terminated())
        aApp.exec();
    // The sign-in window outlives every close of the forms; it goes before the main form.
    FreeFormLogin();
    link.Close();
    // An update fetched and checked is applied now that the program's windows are gone.
    program.Links().ApplyPendingUpdate();
    return exitCode;
}
