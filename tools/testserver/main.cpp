// kyt-testserver: the test server as a program, for trying the client by hand.
//   kyt-testserver [--port N] --user ID:PASSWORD [--user ...]
// Prints the port it listens on and runs until interrupted.
#include "TestServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int)
{
    gStop = 1;
}
} // namespace

int main(int argc, char **argv)
{
    kyttest::TKytTestServer server;
    uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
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
        } else {
            std::fprintf(stderr, "usage: %s [--port N] --user ID:PASSWORD [--user ...]\n", argv[0]);
            return 2;
        }
    }
    QString error;
    if (!server.Start(port, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("kyt-testserver listening on 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!gStop)
        ::pause();
    server.Stop();
    return 0;
}
