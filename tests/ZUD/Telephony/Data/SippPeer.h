#pragma once
// sipp (package sip-tester) as the far end of a test: one scenario of
// tests/ZUD/Telephony/Data/sipp on a loopback port, one call, its errors in a file.
#include "platform/WinTypes.h"
#include "tests/support/FreePort.h"

#include "tests/support/TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kyttest {

// Whether a UDP socket is bound to aPort now (read from the kernel's table, so that asking
// never takes the port from whoever is about to bind it).
inline bool UdpPortBound(Word aPort)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = ':' + QByteArray::number(aPort, 16).toUpper().rightJustified(4, '0') + ' ';
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 1 && (cols[1] + ' ').endsWith(wanted))
            return true;
    }
    return false;
}

class TSippPeer
{
public:
    ~TSippPeer()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Starts sipp as the server of aScenario on 127.0.0.1:aPort for aCalls calls and waits
    // until it listens.
    bool Start(const QString &aScenario, Word aPort, const QStringList &aExtra = {}, int aCalls = 1)
    {
        const QString sipp = QStandardPaths::findExecutable(QStringLiteral("sipp"));
        if (sipp.isEmpty() || !FDir.isValid())
            return false;
        FProcess.setWorkingDirectory(FDir.path());
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(sipp, QStringList{QStringLiteral("-sf"), SourcePath(QStringLiteral("tests/ZUD/Telephony/Data/sipp/") + aScenario),
                                         QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                         QString::number(aPort), QStringLiteral("-m"), QString::number(aCalls),
                                         QStringLiteral("-nostdin"), QStringLiteral("-timeout"), QStringLiteral("120s"),
                                         // its own media port, so that two peers never meet on the default one
                                         QStringLiteral("-mp"), QString::number(FreeLoopbackPort()),
                                         QStringLiteral("-timeout_error"), QStringLiteral("-trace_err"),
                                         QStringLiteral("-error_file"), FDir.filePath(QStringLiteral("errors.log"))}
                                 + aExtra);
        if (!FProcess.waitForStarted(10000))
            return false;
        return WaitUntil([&] { return UdpPortBound(aPort) || FProcess.state() == QProcess::NotRunning; }, 10000)
            && FProcess.state() != QProcess::NotRunning;
    }
    // Waits for the end of the call: exit code 0 when every check of the scenario held. The
    // event loop runs meanwhile (the phone under test answers on it).
    int Finish(int aMs = 20000)
    {
        WaitUntil([&] { return FProcess.state() == QProcess::NotRunning; }, aMs);
        if (!FProcess.waitForFinished(20000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
        Errors = ReadAll(FDir.filePath(QStringLiteral("errors.log"))) + FProcess.readAll();
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    QByteArray Errors;

private:
    QTemporaryDir FDir;
    QProcess FProcess;
};

} // namespace kyttest
