#pragma once
// The console of a running test server for a second terminal: the server listens on a local
// (Unix) socket, readable and writable by its own user only; each connection carries one
// command line (TestConsole.h) and gets its reply, then closes. "kyt-testserver --console-to
// SOCKET [COMMAND]" is the other end.
#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

namespace kyttest {

class TTestConsoleSocket
{
public:
    // Runs one command line and gives the reply to print (called on the socket's thread).
    using TRunner = std::function<QString(const QString &aLine)>;
    explicit TTestConsoleSocket(TRunner aRun);
    ~TTestConsoleSocket();
    TTestConsoleSocket(const TTestConsoleSocket &) = delete;
    TTestConsoleSocket &operator=(const TTestConsoleSocket &) = delete;

    // Listens at aPath (a socket file left by a server that ended is replaced; one that
    // answers is not). False with aError.
    bool Start(const QString &aPath, QString &aError);
    // Stops listening and removes the socket file.
    void Stop();

private:
    void Run();
    TRunner FRun;
    QByteArray FPath;
    int FListen = -1;
    int FStopPipe[2] = {-1, -1};
    std::thread FThread;
};

// Sends a command line to the server listening at aPath; false with aError when none answers.
bool SendConsoleLine(const QString &aPath, const QString &aLine, QString &aReply, QString &aError);

} // namespace kyttest
