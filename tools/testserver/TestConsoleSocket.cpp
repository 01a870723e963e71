/*
 * Serves console commands over a local stream socket and also holds the client end that sends one.
 * Start binds the socket and launches a thread on Run, which serves one connection at a time: it
 * reads a line, hands it to the runner and writes back the reply. SendConsoleLine does the reverse
 * and shares the connect and write helpers. Start uses the same connect helper to find out whether
 * a server already answers. Stop wakes the thread through a pipe and joins it before closing the
 * descriptors.
 */
#include "TestConsoleSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kyttest {

namespace {

// A command line is short; anything longer is cut there.
constexpr int kConsoleLineMax = 4096;
// A client that sends nothing is dropped after this long.
constexpr int kConsoleReadMs = 5000;

// The >= keeps a byte of sun_path free, so the zeroed structure ends the path: with a 108-byte
// sun_path, 107 bytes pass and 108 are refused.
bool ConsoleAddress(const QByteArray &aPath, sockaddr_un &aAddr, QString &aError)
{
    std::memset(&aAddr, 0, sizeof aAddr);
    aAddr.sun_family = AF_UNIX;
    if (aPath.isEmpty() || static_cast<size_t>(aPath.size()) >= sizeof aAddr.sun_path) {
        aError = QStringLiteral("the console socket's path is empty or too long: %1").arg(QString::fromLocal8Bit(aPath));
        return false;
    }
    std::memcpy(aAddr.sun_path, aPath.constData(), static_cast<size_t>(aPath.size()));
    return true;
}

// Gives a connected descriptor that the caller must close, or -1 with aError.
int ConsoleConnect(const QByteArray &aPath, QString &aError)
{
    sockaddr_un addr;
    if (!ConsoleAddress(aPath, addr, aError))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        aError = QStringLiteral("no test server listens at %1 (%2)").arg(QString::fromLocal8Bit(aPath), QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool ConsoleWriteAll(int aFd, const QByteArray &aData)
{
    qsizetype done = 0;
    while (done < aData.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error here; otherwise SIGPIPE could end the process.
        const ssize_t n = ::send(aFd, aData.constData() + done, static_cast<size_t>(aData.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// One line from a client: up to its line feed, its end, the limit or the time.
QByteArray ConsoleReadLine(int aFd)
{
    QByteArray line;
    char buf[512];
    while (line.size() < kConsoleLineMax && !line.contains('\n')) {
        pollfd p{aFd, POLLIN, 0};
        // The wait starts anew for each piece; when it runs out, what has arrived so far is taken
        // as the line.
        if (::poll(&p, 1, kConsoleReadMs) <= 0)
            break;
        const ssize_t n = ::recv(aFd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buf, static_cast<qsizetype>(n));
    }
    // Anything after the first line feed is dropped, so a connection runs at most one command.
    const qsizetype end = line.indexOf('\n');
    return (end >= 0 ? line.left(end) : line.left(kConsoleLineMax)).trimmed();
}

} // namespace

TTestConsoleSocket::TTestConsoleSocket(TRunner aRun) : FRun(std::move(aRun)) {}

TTestConsoleSocket::~TTestConsoleSocket()
{
    Stop();
}

bool TTestConsoleSocket::Start(const QString &aPath, QString &aError)
{
    FPath = QFile::encodeName(aPath);
    sockaddr_un addr;
    if (!ConsoleAddress(FPath, addr, aError))
        return false;
    QString ignored;
    // The probe closes without sending, which the other server reads as an empty line and runs
    // nothing. If nobody answers, the old file must go first, because bind fails on an existing
    // path.
    if (const int live = ConsoleConnect(FPath, ignored); live >= 0) {
        ::close(live);
        aError = QStringLiteral("another test server answers at %1").arg(aPath);
        return false;
    }
    ::unlink(FPath.constData());
    FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only this user may send commands: the socket is made without rights for anyone else.
    const mode_t old = ::umask(0077);
    // bind creates the file under the umask; the mask belongs to the whole process, so it is put
    // back at once.
    const bool bound = FListen >= 0 && ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(FListen, 8) != 0 || ::pipe2(FStopPipe, O_CLOEXEC) != 0) {
        aError = QStringLiteral("cannot listen at %1: %2").arg(aPath, QString::fromLocal8Bit(std::strerror(errno)));
        if (FListen >= 0)
            ::close(FListen);
        FListen = -1;
        return false;
    }
    // Started last, because Run uses both descriptors without a lock.
    FThread = std::thread([this] { Run(); });
    return true;
}

// Must not be called from the runner: the thread would join itself. Waits for a client being
// served; a second call finds nothing left to do.
void TTestConsoleSocket::Stop()
{
    if (FThread.joinable()) {
        [[maybe_unused]] const ssize_t n = ::write(FStopPipe[1], "x", 1);
        FThread.join();
    }
    for (int *fd : {&FListen, &FStopPipe[0], &FStopPipe[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    if (!FPath.isEmpty()) {
        ::unlink(FPath.constData());
        FPath.clear();
    }
}

void TTestConsoleSocket::Run()
{
    for (;;) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before accept, so a stop wins over a waiting client.
        if (p[1].revents)
            return;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const QString line = QString::fromLocal8Bit(ConsoleReadLine(fd));
        const QString reply = line.isEmpty() ? QString() : FRun(line);
        // The line feed is sent even for an empty reply, which lets SendConsoleLine tell it from
        // no answer.
        ConsoleWriteAll(fd, reply.toLocal8Bit() + '\n');
        ::close(fd);
    }
}

bool SendConsoleLine(const QString &aPath, const QString &aLine, QString &aReply, QString &aError)
{
    const int fd = ConsoleConnect(QFile::encodeName(aPath), aError);
    if (fd < 0)
        return false;
    // Closing the sending side afterwards marks the end of input, while the reply can still be
    // read until the server closes.
    bool ok = ConsoleWriteAll(fd, aLine.toLocal8Bit() + '\n');
    ::shutdown(fd, SHUT_WR);
    QByteArray reply;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        reply.append(buf, static_cast<qsizetype>(n));
    }
    ::close(fd);
    if (!ok || reply.isEmpty()) {
        aError = QStringLiteral("the test server at %1 did not answer").arg(aPath);
        return false;
    }
    // Removes just the line feed Run added: a reply "a\n" arrives as "a\n\n" and is given back as
    // "a\n".
    if (reply.endsWith('\n'))
        reply.chop(1);
    aReply = QString::fromLocal8Bit(reply);
    return true;
}

} // namespace kyttest
