#pragma once
// The demonstration as ./run.sh starts it, for a walk through it: the demo server program with
// run.sh's options (ports chosen free) on a data folder of the test's, the settings file and
// the saved account of 1001 as run.sh writes them, and this test program in a child role that
// runs the client on an X server of the test's own (Xvfb), trusting the demo's certificate and
// update key. The child's output and the client's log are the test's to read.
#include "tests/support/TestUtil.h"
#include "tests/support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace programtest {

#if defined(KYT_TESTSERVER_PATH) && defined(KYT_CLI_PATH)

class TDemoRun
{
public:
    TDemoRun() = default;
    TDemoRun(const TDemoRun &) = delete;
    TDemoRun &operator=(const TDemoRun &) = delete;
    ~TDemoRun()
    {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            if (!FServer.waitForFinished(10000))
                FServer.kill();
            FServer.waitForFinished(5000);
        }
    }

    // The demo server on aData (ending in '/'), the settings file and the saved account.
    ::testing::AssertionResult Start(const QString &aData)
    {
        FData = aData;
        FServer.setProcessChannelMode(QProcess::MergedChannels);
        FServer.start(QStringLiteral(KYT_TESTSERVER_PATH),
                      {QStringLiteral("--demo"), QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state"),
                       aData + QStringLiteral("testserver.state"), QStringLiteral("--signin-port"), QStringLiteral("0"),
                       QStringLiteral("--signin-cert"), aData + QStringLiteral("signin-cert.pem"), QStringLiteral("--update-key"),
                       aData + QStringLiteral("update-key.pem"), QStringLiteral("--demo-files"), aData + QStringLiteral("demo-files"),
                       QStringLiteral("--console-socket"), aData + QStringLiteral("console.sock"), QStringLiteral("--sip"),
                       QStringLiteral("0"), QStringLiteral("--sip-user"), QStringLiteral("1002:demo1002")});
        if (!FServer.waitForStarted(10000))
            return ::testing::AssertionFailure() << "the demo server did not start";
        if (!kyttest::WaitUntil([&] {
                FServerOutput += FServer.readAll();
                return FServerOutput.contains("console at") || FServer.state() == QProcess::NotRunning;
            }, 60000))
            return ::testing::AssertionFailure() << FServerOutput.toStdString();
        const int port = PortAfter("listening on 127.0.0.1:");
        FWebPort = PortAfter("sign-in on https://127.0.0.1:");
        const int sip = PortAfter("SIP on udp 127.0.0.1:");
        if (port <= 0 || FWebPort <= 0 || sip <= 0)
            return ::testing::AssertionFailure() << FServerOutput.toStdString();
        const QString host = QStringLiteral("127.0.0.1:%1").arg(FWebPort);
        kyttest::WriteAll(aData + QStringLiteral("kyt-center.ini"),
                          QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n"
                                         "Server_1_Actual=1\r\n[Connecting]\r\nSignInHost=%2\r\nweb_host=%2\r\nmobile_host=%2\r\n"
                                         "update_host=%2\r\nsip_host=127.0.0.1:%3\r\n")
                              .arg(port)
                              .arg(host)
                              .arg(sip)
                              .toUtf8());
        QProcess save;
        save.start(QStringLiteral(KYT_CLI_PATH), {QStringLiteral("--save-account"), aData + QStringLiteral("kyt-center.ini"),
                                                   QStringLiteral("--user"), QStringLiteral("1001"), QStringLiteral("--password"),
                                                   QStringLiteral("demo1001")});
        if (!save.waitForFinished(30000) || save.exitCode() != 0)
            return ::testing::AssertionFailure() << "the account was not saved";
        return ::testing::AssertionSuccess();
    }

    // Runs this test program as the child role aChild on a display of its own, with the demo's
    // data folder in KYT_WALK_DATA and aEnv, until it ends (aWaitMs at most). The child's
    // output in aOutput; false when it did not end in time.
    bool RunChild(const QString &aChild, const std::vector<std::pair<QString, QString>> &aEnv, int aWaitMs, QString &aOutput,
                  int &aExitCode)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        kyttest::TXvfbDisplay display;
        if (xvfb.isEmpty() || !display.Start(xvfb)) {
            aOutput = QStringLiteral("no X server (Xvfb is part of the project's packages)");
            return false;
        }
        QProcess client;
        QProcessEnvironment env = kyttest::WebEngineChildEnvironment(aChild, FWebPort, display.Name());
        env.insert(QStringLiteral("KYT_WALK_DATA"), FData);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FData);
        env.insert(QStringLiteral("KYT_CA_FILE"), FData + QStringLiteral("signin-cert.pem"));
        env.insert(QStringLiteral("KYT_UPDATE_KEY_FILE"), FData + QStringLiteral("update-key.pem"));
        for (const auto &[name, value] : aEnv)
            env.insert(name, value);
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QCoreApplication::applicationFilePath(), {});
        if (!client.waitForStarted(10000))
            return false;
        QByteArray output;
        const bool ended = kyttest::WaitUntil([&] {
            output += client.readAll();
            FServerOutput += FServer.readAll();
            return client.state() == QProcess::NotRunning;
        }, aWaitMs);
        output += client.readAll();
        aOutput = QString::fromLocal8Bit(output);
        if (!ended) {
            client.kill();
            client.waitForFinished(10000);
            return false;
        }
        aExitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -2;
        return true;
    }

    // The client's log.
    QString Log() const { return kyttest::ReadUtf16(FData + QStringLiteral("KYT-Center.log")); }
    // What the demo server wrote so far.
    const QByteArray &ServerOutput()
    {
        FServerOutput += FServer.readAll();
        return FServerOutput;
    }

private:
    int PortAfter(const QByteArray &aPrefix) const
    {
        const qsizetype at = FServerOutput.indexOf(aPrefix);
        return at < 0 ? 0 : FServerOutput.mid(at + aPrefix.size()).split('/').first().split('\n').first().trimmed().toInt();
    }

    QProcess FServer;
    QByteArray FServerOutput;
    QString FData;
    int FWebPort = 0;
};

#endif

} // namespace programtest
