// kyt-fakeopenvpn: answers like the OpenVPN client program's management interface.
//
//   kyt-fakeopenvpn --config FILE ... --management HOST PORT PWFILE --management-hold
//
// The mode comes from the environment, KYT_FAKE_OPENVPN_MODE:
//   connect  (default) hold, then TCP_CONNECT and CONNECTED,SUCCESS after "hold release"
//   error    the same, but the connected state carries ERROR
//   silence  the first "hold release" is ignored; the second one connects
//   exit     ends after half a second, before anyone connects
//   nolisten never opens the management interface, runs until stopped
//   denied   prints what openvpn prints without the right to make a tunnel and ends with 1
// KYT_FAKE_OPENVPN_LOG names a file that gets the command line ("args: ...") and every
// command received ("cmd: ..."), one a line (the password line is written as "cmd: <password ok>").
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

std::string gLogPath;

void Note(const std::string &aLine)
{
    if (gLogPath.empty())
        return;
    std::ofstream out(gLogPath, std::ios::app);
    out << aLine << '\n';
}

void SendText(int aFd, const std::string &aText)
{
    size_t done = 0;
    while (done < aText.size()) {
        const ssize_t n = ::send(aFd, aText.data() + done, aText.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// One line without its end; false when the peer closed.
bool ReadLine(int aFd, std::string &aLine)
{
    aLine.clear();
    char c = 0;
    for (;;) {
        const ssize_t n = ::recv(aFd, &c, 1, 0);
        if (n <= 0)
            return false;
        if (c == '\n')
            break;
        if (c != '\r')
            aLine += c;
        if (aLine.size() > 4096)
            return false;
    }
    return true;
}

std::string ReadFirstLine(const std::string &aPath)
{
    std::ifstream in(aPath);
    std::string line;
    std::getline(in, line);
    return line;
}

void Connected(int aFd, const std::string &aMode)
{
    SendText(aFd, ">STATE:1700000000,TCP_CONNECT,,,,,,\r\n");
    SendText(aFd, aMode == "error" ? ">STATE:1700000001,CONNECTED,ERROR,10.8.0.2,192.0.2.1,1194,,\r\n"
                                   : ">STATE:1700000001,CONNECTED,SUCCESS,10.8.0.2,192.0.2.1,1194,,\r\n");
}

// Serves one management connection until it closes.
void Serve(int aFd, const std::string &aPassword, bool aHold, const std::string &aMode)
{
    std::string line;
    if (!aPassword.empty()) {
        SendText(aFd, "ENTER PASSWORD:");
        if (!ReadLine(aFd, line))
            return;
        if (line != aPassword) {
            Note("cmd: <password wrong>");
            SendText(aFd, "ERROR: bad password\r\n");
            return;
        }
        Note("cmd: <password ok>");
        SendText(aFd, "SUCCESS: password is correct\r\n");
    }
    SendText(aFd, ">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n");
    if (aHold)
        SendText(aFd, ">HOLD:Waiting for hold release:0\r\n");
    int releases = 0;
    while (ReadLine(aFd, line)) {
        Note("cmd: " + line);
        if (line == "state on") {
            SendText(aFd, "SUCCESS: real-time state notification set to ON\r\n");
        } else if (line == "state") {
            SendText(aFd, "1700000000,CONNECTING,,,,,,\r\nEND\r\n");
        } else if (line == "hold release") {
            ++releases;
            if (aMode == "silence" && releases == 1)
                continue;
            SendText(aFd, "SUCCESS: hold release succeeded\r\n");
            Connected(aFd, aMode);
        } else {
            SendText(aFd, "ERROR: unknown command, enter 'help' for more options\r\n");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const char *mode = std::getenv("KYT_FAKE_OPENVPN_MODE");
    const std::string m = mode ? mode : "connect";
    if (const char *log = std::getenv("KYT_FAKE_OPENVPN_LOG"))
        gLogPath = log;
    std::string args = "args:";
    std::string host = "127.0.0.1", password;
    int port = 0;
    bool hold = false;
    for (int i = 1; i < argc; ++i) {
        args += std::string(" ") + argv[i];
        const std::string a = argv[i];
        if (a == "--management" && i + 2 < argc) {
            host = argv[i + 1];
            port = std::atoi(argv[i + 2]);
            if (i + 3 < argc && argv[i + 3][0] != '-')
                password = ReadFirstLine(argv[i + 3]);
        } else if (a == "--management-hold") {
            hold = true;
        }
    }
    Note(args);
    if (m == "denied") {
        std::printf("ERROR: Cannot ioctl TUNSETIFF tun: Operation not permitted (errno=1)\n");
        std::printf("Exiting due to fatal error\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf("OpenVPN (stand-in) starting, mode %s\n", m.c_str());
    std::fflush(stdout);
    if (m == "exit") {
        ::usleep(500000);
        return 0;
    }
    if (m == "nolisten" || port <= 0) {
        for (;;)
            ::pause();
    }
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 || ::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(server, 1) != 0) {
        std::printf("management: cannot listen on %s:%d\n", host.c_str(), port);
        return 2;
    }
    for (;;) {
        const int fd = ::accept(server, nullptr, nullptr);
        if (fd < 0)
            continue;
        Serve(fd, password, hold, m);
        ::close(fd);
    }
}
