#pragma once
// Shared pieces of the connection, container and session tests: test servers on loopback
// with one known user, a port where nothing listens, a collector of connection log lines and
// a recorder of delivered jobs.
#include "TCPClient/ClientContainer.h"
#include "TCPClient/KYTJobs.h"

#include "../SDK/QStringPrinter.h"
#include "TestServer.h"
#include "tests/support/TestUtil.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace kyttest {

inline const QByteArray kSessionPassword("a password that is longer than the thirty-two bytes it proves");
constexpr Cardinal kSessionUser = 1001;

// A test server with the known user, listening on a free loopback port.
inline std::unique_ptr<TKytTestServer> StartServer(const TFaultPlan &aFaults = TFaultPlan())
{
    auto server = std::make_unique<TKytTestServer>();
    TTestUser user;
    user.Id = kSessionUser;
    user.Password = kSessionPassword;
    server->Users().Add(user);
    // The recipient the tests write to; the server refuses messages to unknown users.
    TTestUser recipient;
    recipient.Id = 2002;
    recipient.Password = "recipient";
    server->Users().Add(recipient);
    server->SetFaults(aFaults);
    QString error;
    if (!server->Start(0, &error))
        ADD_FAILURE() << Str(error);
    return server;
}

// A loopback port on which nothing listens (connections are refused).
inline quint16 DeadPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// The connection log lines of a container, from whatever thread they come.
class TLogLines
{
public:
    void Attach(TClientContainer &aContainer)
    {
        aContainer.SetOnLogEvent([this](TComponent *, const QString &aLine) { Add(aLine); });
    }
    void Add(const QString &aLine)
    {
        std::lock_guard<std::mutex> g(FLock);
        FLines << aLine;
    }
    bool Contains(const QString &aPart) const
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const QString &line : FLines)
            if (line.contains(aPart))
                return true;
        return false;
    }
    QStringList Lines() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FLines;
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

// What was delivered on the main thread, in delivery order.
struct TDelivered
{
    std::vector<TIdJobPtr> Jobs;
    TJobNotifyEvent Recorder()
    {
        return [this](const TIdJobPtr &aJob) { Jobs.push_back(aJob); };
    }
    int CountOf(const TIdJobPtr &aJob) const
    {
        int n = 0;
        for (const TIdJobPtr &j : Jobs)
            n += j == aJob;
        return n;
    }
};

inline void AddLoopbackClient(TClientContainer &aContainer, const QString &aName, quint16 aPort)
{
    TIdBaseClient *client = aContainer.AddClient(aName, QStringLiteral("127.0.0.1"), aPort, true);
    client->ReadTimeOutMs = 10000;
    client->HelloTimeOutMs = 10000;
}

} // namespace kyttest
