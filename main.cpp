// Program entry of the desktop client.
#include "SDK/AppPaths.h"
#include "program/KYTApplication.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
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
    QString error;
    // Every program-wide service lives in this object and ends, in reverse order of
    // dependency, when it goes.
    TKYTApplication program(GetDataDir() + QStringLiteral("KYT-Center.log"), error);
    if (!program.Started()) {
        QMessageBox::critical(nullptr, QStringLiteral("KYT-Center"), QStringLiteral("Нет доступа к файлу") + QStringLiteral("\n") + error);
        return 1;
    }
    return app.exec();
}
