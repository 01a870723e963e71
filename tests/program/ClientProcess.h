#pragma once
// The real client program in a process of its own, on a data folder and a runtime folder of
// the test's: started, watched through its log, signalled, killed.
#include "SDK/SDKServices.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "platform/SQLiteDB.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include "TestServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>
#include <utility>

#include <gtest/gtest.h>

namespace programtest {

class TClientProcess
{
public:
    TClientProcess(const QString &aDataDir, const QString &aRuntimeDir, const QStringList &aExtraArgs = QStringList())
        : FData(aDataDir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), aRuntimeDir);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("KYT_TEST_CHILD"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral(KYT_CENTER_PATH), QStringList{QStringLiteral("-DBPATH=") + aDataDir} + aExtraArgs);
        FProcess.waitForStarted(20000);
    }
    ~TClientProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    TClientProcess(const TClientProcess &) = delete;
    TClientProcess &operator=(const TClientProcess &) = delete;

    QString Log() const { return kyttest::ReadUtf16(QDir(FData).filePath(QStringLiteral("KYT-Center.log"))); }
    bool WaitForLog(const QString &aText, int aTimeoutMs = 60000)
    {
        return kyttest::WaitUntil([&] { return Log().contains(aText) || FProcess.state() == QProcess::NotRunning; }, aTimeoutMs) &&
               Log().contains(aText);
    }
    // The exit code once the program ended; -1 when it did not end in time, -2 on a crash.
    int WaitForExit(int aTimeoutMs = 60000)
    {
        if (!kyttest::WaitUntil([&] { return FProcess.state() == QProcess::NotRunning; }, aTimeoutMs))
            return -1;
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -2;
    }
    void Signal(int aSignal) { ::kill(static_cast<pid_t>(FProcess.processId()), aSignal); }
    QString StdErr() { return QString::fromLocal8Bit(FProcess.readAllStandardError()); }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }

private:
    QString FData;
    QProcess FProcess;
};

// One number from a database the client may be writing, read as it is on the side: the
// first column of the first row, -1 when the file or the row is not there.
inline qlonglong CountInDatabase(const QString &aFile, const QString &aSQL)
{
    if (aFile.isEmpty() || !QFileInfo::exists(aFile))
        return -1;
    try {
        TSQLiteConnection c;
        c.Open(aFile, TSQLiteConnection::omRead);
        qlonglong n = -1;
        c.ForEachRow(aSQL, {}, [&n](const QVariantList &aRow) {
            n = aRow.value(0).toLongLong();
            return false;
        });
        return n;
    } catch (...) {
        return -1;
    }
}

// Members 1001 and 1002 (passwords demo1001, demo1002) on the test server, started, and
// 1001's account saved in the data folder's settings so the program signs in at start.
inline ::testing::AssertionResult ServeTwoMembersSignedInAs1001(kyttest::TKytTestServer &aServer, const QString &aDataDir)
{
    for (const auto &[id, password] : {std::pair<uint32_t, QByteArray>{1001, "demo1001"}, {1002, "demo1002"}}) {
        kyttest::TTestUser u;
        u.Id = id;
        u.Password = password;
        aServer.Users().Add(u);
    }
    if (!aServer.Start())
        return ::testing::AssertionFailure() << "the test server did not start";
    const QString ini = QDir(aDataDir).filePath(QStringLiteral("kyt-center.ini"));
    kyttest::WriteAll(ini, QStringLiteral("[KYT_Servers]\r\nServersNumber=1\r\nServer_1_Host=127.0.0.1\r\nServer_1_Port=%1\r\n")
                               .arg(aServer.Port())
                               .toUtf8());
    // The organisation the account signs in to is kept by the foundation services.
    kyttest::TScopedServices<TSDKServices> services;
    SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, ini);
    return ::testing::AssertionSuccess();
}

} // namespace programtest
