// kyt-testdav: serves a folder over WebDAV until interrupted.
//   kyt-testdav --folder DIR [--port N] [--prefix /dav/] [--https] [--auth none|basic|digest]
//               [--user U] [--password P] [--default-ns]
// With --https the server's certificate (PEM) is written to DIR.pem beside the folder.
#include "tools/testdav/TestDavServer.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// Returns the exit code for a wrong command line, so that main can return it directly; a server
// that fails at run time gives 1.
int Usage()
{
    std::fprintf(stderr, "usage: kyt-testdav --folder DIR [--port N] [--prefix /dav/] [--https]\n"
                         "                   [--auth none|basic|digest] [--user U] [--password P] [--default-ns]\n");
    return 2;
}

// Takes one option with its value. False for an unknown option as well as for a bad value: "--auth
// foo" fails its own condition and falls through to the final else.
bool ParseValue(TTestDavOptions &aOptions, quint16 &aPort, const std::string &aArg, const std::string &aValue)
{
    const QByteArray value = QByteArray::fromStdString(aValue);
    if (aArg == "--folder")
        aOptions.Folder = QString::fromStdString(aValue);
    else if (aArg == "--prefix")
        aOptions.Prefix = value;
    else if (aArg == "--user")
        aOptions.User = value;
    else if (aArg == "--password")
        aOptions.Password = value;
    else if (aArg == "--auth" && (value == "none" || value == "basic" || value == "digest"))
        aOptions.Auth = value == "none" ? TTestDavAuth::None : value == "basic" ? TTestDavAuth::Basic : TTestDavAuth::Digest;
    else if (aArg == "--port") {
        bool ok = false;
        // toUShort rejects text and anything over 65535, so "70000" is refused; 0 is accepted and
        // lets the system pick the port.
        aPort = value.toUShort(&ok);
        return ok;
    } else
        return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    TTestDavOptions options;
    quint16 port = 0;
    // Flags use one argument, every other option two. A last option without its value ends in the
    // usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--https") {
            options.Https = true;
        } else if (arg == "--default-ns") {
            options.DefaultNamespace = true;
        } else if (i + 1 >= argc || !ParseValue(options, port, arg, argv[i + 1])) {
            return Usage();
        } else {
            ++i;
        }
    }
    if (options.Folder.isEmpty())
        return Usage();

    // Wait for the stop signal synchronously; the server's threads must not take it.
    sigset_t stopSignals;
    // A new thread inherits the signal mask of its creator, so the signals must be blocked before
    // Start creates the first one.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        TTestDavServer server(options);
        server.Start(port);
        if (options.Https) {
            QFile pem(options.Folder + QStringLiteral(".pem"));
            if (pem.open(QIODevice::WriteOnly))
                pem.write(server.CertificatePem());
        }
        // Printed after Start because only then is a system-chosen port known, and flushed because
        // sigwait blocks next.
        std::printf("serving %s at %s\n", qPrintable(options.Folder), qPrintable(server.RootUrl()));
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kyt-testdav: %s\n", e.what());
        return 1;
    }
    return 0;
}
