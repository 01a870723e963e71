// kyt-testproxy: runs one of the loopback test proxies until interrupted.
//   kyt-testproxy --kind socks4|socks5|http [--port N] [--auth none|user|basic|digest]
//                 [--user U] [--password P] [--fault none|refuse-auth|close|stall]
//                 [--chunked] [--ntlm-first]
#include "tools/testproxy/TestProxy.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>

namespace {

// Prints to stderr, so stdout carries just the listening and stopped lines. The result 2 is main's
// exit code for bad arguments; 1 is kept for a proxy that throws.
int Usage()
{
    std::fprintf(stderr,
                 "usage: kyt-testproxy --kind socks4|socks5|http [--port N] [--auth none|user|basic|digest]\n"
                 "                     [--user U] [--password P] [--fault none|refuse-auth|close|stall]\n"
                 "                     [--chunked] [--ntlm-first]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    static const std::map<std::string, TTestProxyKind> kinds = {
        {"socks4", TTestProxyKind::Socks4}, {"socks5", TTestProxyKind::Socks5}, {"http", TTestProxyKind::HttpConnect}};
    static const std::map<std::string, TTestProxyAuth> auths = {{"none", TTestProxyAuth::None},
                                                                {"user", TTestProxyAuth::UserPassword},
                                                                {"basic", TTestProxyAuth::Basic},
                                                                {"digest", TTestProxyAuth::Digest}};
    static const std::map<std::string, TTestProxyFault> faults = {{"none", TTestProxyFault::None},
                                                                  {"refuse-auth", TTestProxyFault::RefuseAuth},
                                                                  {"close", TTestProxyFault::CloseMidHandshake},
                                                                  {"stall", TTestProxyFault::Stall}};
    TTestProxyOptions options;
    bool haveKind = false;
    // The two switches are tested first because they take no value; any other argument needs one
    // after it, so a trailing "--port" ends in the usage text. A repeated option overwrites the
    // earlier value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--chunked") {
            options.ChunkedRefusal = true;
            continue;
        }
        if (arg == "--ntlm-first") {
            options.OfferNtlmFirst = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        // Steps onto the value, and the loop's own ++i then steps past it: in "--kind http --port
        // 0", i goes from 1 to 2 here and to 3 for "--port".
        const std::string value = argv[++i];
        // A value that its table lacks fails this condition and drops through the chain to the
        // last else, so "--kind ftp" prints the usage and at() below cannot throw.
        if (arg == "--kind" && kinds.count(value)) {
            options.Kind = kinds.at(value);
            haveKind = true;
        } else if (arg == "--auth" && auths.count(value)) {
            options.Auth = auths.at(value);
        } else if (arg == "--fault" && faults.count(value)) {
            options.Fault = faults.at(value);
        } else if (arg == "--user") {
            options.User = QByteArray::fromStdString(value);
        } else if (arg == "--password") {
            options.Password = QByteArray::fromStdString(value);
        } else if (arg == "--port") {
            bool ok = false;
            // ok turns false for text that is no number and for one above 65535; 0 passes and asks
            // for a free port.
            options.Port = QByteArray::fromStdString(value).toUShort(&ok);
            if (!ok)
                return Usage();
        } else {
            return Usage();
        }
    }
    if (!haveKind)
        return Usage();

    // Wait for the stop signal synchronously; the proxy's threads must not take it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before Start: new threads inherit the mask of the thread that creates them, and
    // sigwait needs the signals blocked.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        TTestProxy proxy(options);
        proxy.Start();
        std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(proxy.Port()));
        // Stdout into a pipe is buffered in full, so without the flush a script waiting to learn
        // the chosen port would see nothing until the exit.
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Stop waits for the proxy's threads, so the two counts printed next no longer change.
        proxy.Stop();
        std::printf("stopped after %d connections, %d tunnels\n", proxy.AcceptedCount(), proxy.TunnelCount());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kyt-testproxy: %s\n", e.what());
        return 1;
    }
    return 0;
}
