#pragma once
// Steps shared by the benchmarks that run the client's session against the test server.
#include "platform/WinTypes.h"

#include <QByteArray>

#include <functional>
#include <initializer_list>

class QTemporaryDir;
class TOnlineClient;
namespace kyttest {
class TKytTestServer;
}

// The main thread's event loop as the program runs it: asleep until an event comes (every
// delivery and every report of the session reaches the main thread as one); a timer wakes
// it now and then, so that no wait can hang the benchmark.
void PumpUntil(const std::function<bool()> &aDone);

// Signs aSession on to the test server at aPort as aUser and waits until it is online.
void GoOnline(TOnlineClient &aSession, quint16 aPort, Cardinal aUser, const QByteArray &aPassword);

// Gives the server these users, all with aPassword.
void AddBenchUsers(kyttest::TKytTestServer &aServer, std::initializer_list<Cardinal> aUsers, const QByteArray &aPassword);

// The client's main log, opened in aDir as the program opens it, for the life of the object.
class TBenchMainLog
{
public:
    explicit TBenchMainLog(const QTemporaryDir &aDir);
    ~TBenchMainLog();
    TBenchMainLog(const TBenchMainLog &) = delete;
    TBenchMainLog &operator=(const TBenchMainLog &) = delete;
    bool Opened() const { return FOpened; }

private:
    bool FOpened = false;
};
