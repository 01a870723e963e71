// kyt-cli: see KytCli.h.
#include "KytCli.h"
#include "KytCliRoad.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TKytCliOptions options;
    QString error;
    if (!ParseKytCliArgs(app.arguments().mid(1), options, error)) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(error), qPrintable(KytCliUsage()));
        return 2;
    }
    std::unique_ptr<QTemporaryDir> tempData;
    if (options.DataDir.isEmpty()) {
        tempData = std::make_unique<QTemporaryDir>();
        options.DataDir = tempData->path();
    }
    if (!QDir().mkpath(options.DataDir)) {
        std::fprintf(stderr, "cannot create the data folder %s\n", qPrintable(options.DataDir));
        return 2;
    }

    InitLogging();
    TLogObject *log = AcquireMainLog();
    if (!log->Open(QDir(options.DataDir).filePath(QStringLiteral("kyt-cli.log")), error, 3072)) {
        std::fprintf(stderr, "cannot open the log: %s\n", qPrintable(error));
        ReleaseMainLog();
        DoneLogging();
        return 2;
    }

    int rc = 1;
    if (options.HistoryUser != 0) {
        // The stored conversation, without going online.
        {
            TKytCliRoad road(options.DataDir, options.User);
            if (road.Open(nullptr)) {
                road.EmitHistory(options.HistoryUser, [](const TKytEvent &aEvent) {
                    std::fputs(KytEventLine(aEvent).constData(), stdout);
                    std::fputc('\n', stdout);
                });
                rc = 0;
            } else {
                std::fprintf(stderr, "cannot open the history database in %s\n", qPrintable(options.DataDir));
            }
        }
        DoneKYTHandler();
        ReleaseMainLog();
        DoneLogging();
        return rc;
    }
    {
        TKytCli cli(std::move(options), [](const TKytEvent &aEvent) {
            std::fputs(KytEventLine(aEvent).constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        });
        cli.Start([&](int aCode) {
            rc = aCode;
            QCoreApplication::exit(aCode);
        });
        app.exec();
    }
    DoneOnlineClient();
    DoneKYTHandler();
    ReleaseMainLog();
    DoneLogging();
    return rc;
}
