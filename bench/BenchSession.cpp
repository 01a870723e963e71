/*
 * Signs a client session on to a test server on the local machine, blocking in PumpUntil until it
 * is online, and ties the main log to an object's lifetime.
 */
#include "BenchSession.h"

#include "SDK/Log.h"
#include "TCPClient/OnlineClient.h"

#include "TestServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

void PumpUntil(const std::function<bool()> &aDone)
{
    QTimer tick;
    tick.start(50);
    // Tested before the first wait, so a condition already true returns without processing events;
    // one that stays false keeps this looping, as there is no timeout.
    while (!aDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void GoOnline(TOnlineClient &aSession, quint16 aPort, Cardinal aUser, const QByteArray &aPassword)
{
    aSession.AddClient(QStringLiteral("bench"), QStringLiteral("127.0.0.1"), aPort, true);
    aSession.SetUser(aUser, aPassword);
    aSession.SetStrStatus(QStringLiteral("OnLine"));
    PumpUntil([&] { return aSession.IsOnline(); });
}

void AddBenchUsers(kyttest::TKytTestServer &aServer, std::initializer_list<Cardinal> aUsers, const QByteArray &aPassword)
{
    for (Cardinal id : aUsers) {
        kyttest::TTestUser user;
        user.Id = id;
        user.Password = aPassword;
        aServer.Users().Add(user);
    }
}

TBenchMainLog::TBenchMainLog(const QTemporaryDir &aDir)
{
    QString error;
    FOpened = AcquireMainLog()->Open(aDir.filePath(QStringLiteral("KYT-Center.log")), error, 3072);
}

TBenchMainLog::~TBenchMainLog()
{
    // Runs even when Open failed, since the constructor acquired the log either way.
    ReleaseMainLog();
}
