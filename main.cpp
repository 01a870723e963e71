// Program entry of the desktop client.
#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/Presentity.h"
#include "SDK/ShellUtils.h"
#include "SDK/UnitCacheControl.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/OnlineClient.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// Ends the event loop cleanly on SIGINT and SIGTERM.
void InstallQuitSignals(QApplication &aApp)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &aApp);
    QObject::connect(notifier, &QSocketNotifier::activated, &aApp, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQuitSignals(app);

    IsOneOrgBuild();
    InitLogging();
    TLogObject *mainLog = AcquireMainLog();
    QString error;
    if (!mainLog->Open(GetDataDir() + QStringLiteral("KYT-Center.log"), error, 3072)) {
        QMessageBox::critical(nullptr, QStringLiteral("KYT-Center"), QStringLiteral("Нет доступа к файлу") + QStringLiteral("\n") + error);
        ReleaseMainLog();
        DoneLogging();
        return 1;
    }
    Log(QStringLiteral("Program started, data folder ") + GetDataDir());
    Log(GetOSVersionText());
    CleanupTemporaryFiles();
    // Web requests go through the proxy of the connection settings.
    SetWinHTTPProxySource([] {
        const TProxyInfo info = GetProxyInfo();
        TWinHTTPProxy proxy;
        if (info.Enabled) {
            proxy.Server = info.ProxyHost;
            proxy.Port = static_cast<Word>(info.ProxyPort);
            proxy.Type = info.ProxyType;
            if (info.ProxyUseAuth) {
                proxy.User = info.ProxyUser;
                proxy.Password = info.ProxyPass;
            }
        }
        return proxy;
    });

    // The program's own bus subscriber keeps the application message bus, with its minute
    // and hour ticks, alive for the whole run.
    auto appEvents = std::make_unique<TKYTEvents>(nullptr);

    const int rc = app.exec();

    // Worker threads end before the objects they use.
    FreePresentity();
    FreeCacheControl();
    DoneOnlineClient();
    DoneOneQueue();
    appEvents.reset();
    DoneKYTHandler();
    DoneIniFileEx();
    FreeAllTemporaryFiles();
    SetProfileIniFileName(QString());
    Log(QStringLiteral("Program ended"));
    ReleaseMainLog();
    DoneLogging();
    return rc;
}
