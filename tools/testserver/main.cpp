// kyt-testserver: the test server as a program, for trying clients by hand.
//   kyt-testserver [--port N] [--user ID:PASSWORD ...] [--users FILE] [--demo]
//                  [--state FILE] [--chunk BYTES] [--fault SPEC ...] [--catalog FILE]
//                  [--signin] [--signin-port N] [--signin-cert FILE] [--console-socket FILE]
//                  [--update-key FILE] [--demo-files DIR] [--org-members FILE]
//   kyt-testserver --console-to FILE [COMMAND...]
// Prints the port it listens on, then reads console commands from standard input (see
// TestConsole.h) until it ends or the program is interrupted; with --console-socket also
// from a second terminal, which sends them with --console-to (each argument one command,
// else the lines of its standard input). With --state the stored
// messages, objects and short messages are kept in that file, so a restarted program
// still has them. With --signin (and with --demo) the web sign-in service answers over
// HTTPS on 127.0.0.1 (--signin-port, else a free port); its self-signed certificate is
// written to --signin-cert for a client that is to trust it. --demo also fills the server
// with the demo's data (TestDemoData.h) and answers the demo's web pages with an update
// whose key goes to --update-key and a WebDAV share of --demo-files (TestDemoWeb.h); the
// WebDAV server's certificate is added to --signin-cert. --org-members (with --demo) puts
// more people in the demo organisation tree's departments (LoadOrgMembersFile in
// TestWebCatalog.h), as a --catalog file puts them in the catalogue's.
#include "TestCatalogStore.h"
#include "TestConsole.h"
#include "TestConsoleSocket.h"
#include "TestDemoData.h"
#include "TestDemoWeb.h"
#include "TestServer.h"
#include "TestSip.h"
#include "TestSignIn.h"
#include "TestStateFile.h"
#include "TestWebCatalog.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
    gStop = 1;
}

int Usage(const char *aProgram)
{
    std::fprintf(stderr,
                 "usage: %s [--port N] [--user ID:PASSWORD ...] [--users FILE] [--demo]\n"
                 "          [--state FILE] [--chunk BYTES] [--fault SPEC ...] [--catalog FILE]\n"
                 "          [--signin] [--signin-port N] [--signin-cert FILE]\n"
                 "          [--sip PORT] [--sip-user ID:PASSWORD ...] [--console-socket FILE]\n"
                 "          [--update-key FILE] [--demo-files DIR] [--org-members FILE]\n"
                 "       %s --console-to FILE [COMMAND...]\n"
                 "faults: delay:CMD:MS[:TYPE] wrong:CMD drop:CMD hold:CMD[:TYPE] mute:CMD error:CMD:CODE corrupt-chunk:CMD:N\n"
                 "        flood:CMD:N[:BYTES] trickle:CMD:MS drip:CMD:MS:SIZE endless:CMD[:BYTES]\n"
                 "        invalid-sk:N hello-delay:MS\n"
                 "console: fault SPEC | fault clear | drop [USER] | end USER REASON | restart | cold-restart |\n"
                 "         post TYPE TEXT | notify USER SKIN [TEXT] | sessions | catalog FILE | catalog-el CAT ID NAME | realty-urls [URL [MAIN [USER]]] | quit\n",
                 aProgram, aProgram);
    return 2;
}

// The second terminal's end of the console: each argument one command, else each line read.
int SendToConsole(const QString &aSocket, int argc, char **argv, int aFirst)
{
    const auto send = [&aSocket](const QString &aLine) {
        QString reply, error;
        if (!kyttest::SendConsoleLine(aSocket, aLine, reply, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        std::printf("%s\n", qPrintable(reply));
        std::fflush(stdout);
        return true;
    };
    if (aFirst < argc) {
        for (int i = aFirst; i < argc; ++i)
            if (!send(QString::fromLocal8Bit(argv[i])))
                return 1;
        return 0;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        const QString command = QString::fromLocal8Bit(line).trimmed();
        if (!command.isEmpty() && !send(command))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--console-to") == 0)
        return SendToConsole(QString::fromLocal8Bit(argv[2]), argc, argv, 3);
    kyttest::TKytTestServer server;
    uint16_t port = 0;
    QString statePath;
    QStringList faults;
    QStringList catalogs;
    QStringList orgMembers;
    bool demo = false;
    bool signIn = false;
    uint16_t signInPort = 0;
    QString signInCert;
    QString consoleSocket;
    QString updateKey;
    QString demoFiles;
    int chunk = 0;
    int sipPort = -1;
    QStringList sipUsers;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--port") == 0 && hasValue) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--user") == 0 && hasValue) {
            const QByteArray spec(argv[++i]);
            const int colon = spec.indexOf(':');
            if (colon <= 0) {
                std::fprintf(stderr, "--user wants ID:PASSWORD\n");
                return 2;
            }
            kyttest::TTestUser user;
            user.Id = spec.left(colon).toUInt();
            user.Password = spec.mid(colon + 1);
            server.Users().Add(user);
        } else if (std::strcmp(argv[i], "--users") == 0 && hasValue) {
            QString error;
            if (!kyttest::LoadUsersFile(server.Users(), QString::fromLocal8Bit(argv[++i]), error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 2;
            }
        } else if (std::strcmp(argv[i], "--demo") == 0) {
            kyttest::AddDemoUsers(server.Users());
            demo = true;
        } else if (std::strcmp(argv[i], "--signin") == 0) {
            signIn = true;
        } else if (std::strcmp(argv[i], "--signin-port") == 0 && hasValue) {
            signInPort = static_cast<uint16_t>(std::atoi(argv[++i]));
            signIn = true;
        } else if (std::strcmp(argv[i], "--signin-cert") == 0 && hasValue) {
            signInCert = QString::fromLocal8Bit(argv[++i]);
            signIn = true;
        } else if (std::strcmp(argv[i], "--console-socket") == 0 && hasValue) {
            consoleSocket = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--update-key") == 0 && hasValue) {
            updateKey = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--demo-files") == 0 && hasValue) {
            demoFiles = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--catalog") == 0 && hasValue) {
            catalogs << QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--org-members") == 0 && hasValue) {
            orgMembers << QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--state") == 0 && hasValue) {
            statePath = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--chunk") == 0 && hasValue) {
            chunk = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--sip") == 0 && hasValue) {
            sipPort = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--sip-user") == 0 && hasValue && std::strchr(argv[i + 1], ':')) {
            sipUsers << QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--fault") == 0 && hasValue) {
            faults << QString::fromLocal8Bit(argv[++i]);
        } else {
            return Usage(argv[0]);
        }
    }
    if (chunk > 0)
        server.SetChunking(chunk);
    for (const QString &spec : faults) {
        QString error;
        if (!kyttest::ApplyFaultSpec(server, spec, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
    }
    if (!statePath.isEmpty()) {
        if (!server.Store().LoadFromFile(statePath)) {
            std::fprintf(stderr, "cannot read the state file %s\n", qPrintable(statePath));
            return 1;
        }
    }
    // The demonstration catalogue goes in once: a kept state already has it.
    if (demo && server.Store().ShortMessages(kyttest::kCatalogMainType, [](const kyttest::TStoredMessage &) { return true; }).empty())
        kyttest::AddDemoCatalog(server);
    if (demo) {
        kyttest::AddDemoContactLists(server);
        kyttest::AddDemoData(server);
    }
    for (const QString &path : catalogs) {
        QString error;
        if (!kyttest::LoadCatalogFile(server, path, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
    }
    // The store is written after its changes (by a writer of its own, which the end of the
    // program lets finish); what went in at start is written once, so a large catalogue
    // file does not rewrite the state file per element.
    std::unique_ptr<kyttest::TTestStateFile> stateFile;
    if (!statePath.isEmpty())
        stateFile = std::make_unique<kyttest::TTestStateFile>(server.Store(), statePath);
    QString error;
    if (!server.Start(port, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("kyt-testserver listening on 127.0.0.1:%u\n", server.Port());
    kyttest::TTestSignInService signInService(server.Users());
    // The demo's web side: the organisation tree and search over the messages the server
    // keeps, its pages, an update and a WebDAV share.
    kyttest::TTestWebCatalog webCatalog;
    kyttest::TDemoWeb demoWeb(server, signInService, webCatalog);
    if (signIn || demo) {
        if (!signInService.Start(signInPort, &error)) {
            std::fprintf(stderr, "cannot listen for the sign-in: %s\n", qPrintable(error));
            return 1;
        }
        const QString files = !demoFiles.isEmpty() ? demoFiles
                              : !statePath.isEmpty() ? QFileInfo(statePath).absolutePath() + QStringLiteral("/demo-files")
                                                     : QString();
        if (demo && !demoWeb.Start(files.isEmpty() ? QDir::tempPath() + QStringLiteral("/kyt-demo-files") : files, error)) {
            std::fprintf(stderr, "cannot start the demo's web side: %s\n", qPrintable(error));
            return 1;
        }
        for (const QString &path : orgMembers)
            if (!demo || !kyttest::LoadOrgMembersFile(webCatalog, path, error)) {
                std::fprintf(stderr, "%s\n", demo ? qPrintable(error) : "--org-members wants --demo");
                return 2;
            }
        if (demo && !updateKey.isEmpty()) {
            QFile key(updateKey);
            if (!key.open(QIODevice::WriteOnly | QIODevice::Truncate) || key.write(demoWeb.UpdatePublicKeyPem()) < 0) {
                std::fprintf(stderr, "cannot write the update key to %s\n", qPrintable(updateKey));
                return 1;
            }
        }
        if (!signInCert.isEmpty()) {
            QFile cert(signInCert);
            const QByteArray pem = demo ? demoWeb.CertificatesPem() : signInService.CertificatePem();
            if (!cert.open(QIODevice::WriteOnly | QIODevice::Truncate) || cert.write(pem) < 0) {
                std::fprintf(stderr, "cannot write the certificate to %s\n", qPrintable(signInCert));
                return 1;
            }
        }
        // The demo accepts log uploads and complaints with the client's default upload token.
        // The organisation's settings point the client's log report at it.
        if (demo) {
            signInService.SetLogUploadToken(QStringLiteral("5f0c2a9e7d3b41c8a6e2f9b07d14c3a5"));
            kyttest::SetRealtyUrls(server, QString(), QString(), QString(),
                                   QStringLiteral("https://127.0.0.1:%1/registry/user_logs.php").arg(signInService.Port()),
                                   signInService.ComplainUrl());
            // The demo people's pictures come from the same service.
            kyttest::SetDemoAvatars(server, QStringLiteral("https://127.0.0.1:%1").arg(signInService.Port()));
        }
        std::printf("kyt-testserver sign-in on https://127.0.0.1:%u/\n", signInService.Port());
    }
    // The phone's registrar and proxy: peers with their own passwords, everyone else with
    // the web session id of a live session.
    kyttest::TTestSipServer sip;
    if (sipPort >= 0) {
        kyttest::AttachSipToServer(sip, server);
        for (const QString &peer : sipUsers)
            sip.AddPeer(peer.section(QLatin1Char(':'), 0, 0), peer.section(QLatin1Char(':'), 1));
        if (!sip.Start(static_cast<uint16_t>(sipPort), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("kyt-testserver SIP on udp 127.0.0.1:%u\n", sip.Port());
    }
    // Console commands come from standard input and from a second terminal, one at a time.
    std::mutex consoleLock;
    const pthread_t mainThread = pthread_self();
    const auto runCommand = [&](const QString &aCommand) {
        std::lock_guard<std::mutex> g(consoleLock);
        if (aCommand == QLatin1String("quit")) {
            gStop = 1;
            pthread_kill(mainThread, SIGTERM);
            return QStringLiteral("bye");
        }
        QString reply;
        if (!kyttest::RunConsoleCommand(server, aCommand, reply))
            reply = QStringLiteral("unknown command");
        return reply;
    };
    kyttest::TTestConsoleSocket consoleSocketServer(runCommand);
    if (!consoleSocket.isEmpty()) {
        if (!consoleSocketServer.Start(consoleSocket, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("kyt-testserver console at %s\n", qPrintable(consoleSocket));
    }
    std::fflush(stdout);

    // No SA_RESTART: a signal interrupts the console read.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    char line[4096];
    bool console = true;
    while (!gStop) {
        if (!console) {
            ::pause();
            continue;
        }
        if (!std::fgets(line, sizeof line, stdin)) {
            if (std::feof(stdin))
                console = false; // no console: run until interrupted
            std::clearerr(stdin);
            continue;
        }
        const QString command = QString::fromLocal8Bit(line).trimmed();
        if (command.isEmpty())
            continue;
        if (command == QLatin1String("quit"))
            break;
        const QString reply = runCommand(command);
        std::printf("%s\n", qPrintable(reply));
        std::fflush(stdout);
    }
    consoleSocketServer.Stop();
    demoWeb.Stop();
    signInService.Stop();
    server.Stop();
    return 0;
}
