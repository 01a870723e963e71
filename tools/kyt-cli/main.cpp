// kyt-cli: see KytCli.h.
#include "KytCli.h"
#include "KytCliRoad.h"

#include "SDK/BusServices.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Tasks/Data/TasksDataServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/PlatformServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// The stored conversation without going online, or the session the options ask for.
int RunKytCli(TKytCliOptions aOptions)
{
    // Each event goes out as one line and is flushed at once, because stdout into a pipe is fully
    // buffered and a reading program would otherwise wait for its events.
    const auto print = [](const TKytEvent &aEvent) {
        std::fputs(KytEventLine(aEvent).constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    // Reading the history needs neither a session nor the event loop: the road is opened with a
    // null session, and the return code says only whether the database opened.
    if (aOptions.HistoryUser != 0) {
        TKytCliRoad road(aOptions.DataDir, aOptions.User);
        if (!road.Open(nullptr)) {
            std::fprintf(stderr, "cannot open the history database in %s\n", qPrintable(aOptions.DataDir));
            return 1;
        }
        road.EmitHistory(aOptions.HistoryUser, print);
        return 0;
    }
    // Starts as failure, so a loop that ends without the callback below having run still returns
    // 1.
    int rc = 1;
    TKytCli cli(std::move(aOptions), print);
    // The callback holds rc by reference; that works because exec() keeps this frame alive until
    // exit() is called.
    cli.Start([&](int aCode) {
        rc = aCode;
        QCoreApplication::exit(aCode);
    });
    QCoreApplication::exec();
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TKytCliOptions options;
    QString error;
    if (!ParseKytCliArgs(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error), qPrintable(KytCliUsage()));
        return 2;
    }
    if (options.Help) {
        std::printf("%s\n", qPrintable(KytCliUsage()));
        return 0;
    }
    // Saving an account is a run of its own: it returns before a data folder, the log or a service
    // exists.
    if (!options.SaveAccountFile.isEmpty()) {
        try {
            SaveAccount(QString::number(options.User), StoredKeyForPassword(options.Password), static_cast<Integer>(options.User),
                        true, options.SaveAccountFile);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "cannot save the account: %s\n", e.what());
            return 2;
        }
        return 0;
    }
    // Declared at function level so that the folder outlives the services and the log file inside
    // it; its destructor removes the folder when main returns.
    std::unique_ptr<QTemporaryDir> tempData;
    if (options.DataDir.isEmpty()) {
        tempData = std::make_unique<QTemporaryDir>();
        options.DataDir = tempData->path();
    }
    if (!QDir().mkpath(options.DataDir)) {
        std::fprintf(stderr, "cannot create the data folder %s\n", qPrintable(options.DataDir));
        return 2;
    }

    // The platform's set, the log and the bus of the run; they end after everything below.
    TPlatformServices platform;
    TLogServices logs;
    TBusServices bus;
    InitLogging();
    TLogObject *log = AcquireMainLog();
    // When the log cannot be opened, acquiring and initialising are undone in reverse order before
    // leaving.
    if (!log->Open(QDir(options.DataDir).filePath(QStringLiteral("kyt-cli.log")), error, 3072)) {
        std::fprintf(stderr, "cannot open the log: %s\n", qPrintable(error));
        ReleaseMainLog();
        DoneLogging();
        return 2;
    }

    int rc = 1;
    {
        // The program-wide services of the run: settings and databases, the session, the
        // message controller. They end before the bus and the log do.
        TSDKServices foundation;
        TSessionServices session;
        TCatalogServices catalog;
        TMessagesDataServices messages;
        TTasksDataServices tasks;
        // The options are moved away here, so nothing below may read them. The result is kept in
        // rc because the services must end before the handler and the log are closed.
        rc = RunKytCli(std::move(options));
    }
    DoneKYTHandler();
    ReleaseMainLog();
    DoneLogging();
    return rc;
}
