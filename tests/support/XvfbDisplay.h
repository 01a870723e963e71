#pragma once
// An X server of a test's own (Xvfb) on the first free display number, for a child process
// that needs a real display (the browser engine draws through one). Stopped with the object.
#include "tests/support/TestUtil.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace kyttest {

class TXvfbDisplay
{
public:
    TXvfbDisplay() = default;
    TXvfbDisplay(const TXvfbDisplay &) = delete;
    TXvfbDisplay &operator=(const TXvfbDisplay &) = delete;
    ~TXvfbDisplay()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(10000))
                FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // Starts the server (aXvfb: its path) with a screen of aSize pixels; false when it did not
    // tell its display in time.
    bool Start(const QString &aXvfb, const QSize &aSize = QSize(1024, 768))
    {
        FProcess.start(aXvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(aSize.width()).arg(aSize.height()), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        if (!FProcess.waitForStarted(10000))
            return false;
        QByteArray out;
        const bool ok = WaitUntil(
            [&] {
                out += FProcess.readAllStandardOutput();
                return out.contains('\n') || FProcess.state() == QProcess::NotRunning;
            },
            20000);
        bool number = false;
        const int display = out.trimmed().toInt(&number);
        if (!ok || !number)
            return false;
        FName = QStringLiteral(":") + QString::number(display);
        return true;
    }
    // ":N" once started.
    const QString &Name() const { return FName; }

private:
    QProcess FProcess;
    QString FName;
};

// The environment of a child that runs the browser engine on aDisplay (KYT_TEST_CHILD names
// the child's case, KYT_WEB_PORT the test's web service). The engine's own library frees one
// of its objects with a size its allocation did not have (inside Chromium): that check is off
// for the child, every other check of the sanitizer stays. Some of the engine's leaks lie in
// libraries it has unloaded by the end (no name to suppress them by): the leak report does
// not fail the child; the test reads it instead (ExpectNoLeakThroughOurCode).
inline QProcessEnvironment WebEngineChildEnvironment(const QString &aChild, int aWebPort, const QString &aDisplay)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KYT_TEST_CHILD"), aChild);
    env.insert(QStringLiteral("KYT_WEB_PORT"), QString::number(aWebPort));
    env.insert(QStringLiteral("DISPLAY"), aDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The test service's certificate is made at run time; the child's engine trusts it
    // through this switch of the test's own.
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--ignore-certificate-errors"));
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty() ? QStringLiteral("new_delete_type_mismatch=0")
                                                              : asan + QStringLiteral(":new_delete_type_mismatch=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("exitcode=0"));
    return env;
}

// Fails on every leak report block of a child's output that passes through aProgram's code.
inline void ExpectNoLeakThroughOurCode(const QString &aOutput, const QString &aProgram)
{
    for (const QString &block : aOutput.split(QStringLiteral("\n\n"))) {
        if (block.contains(QStringLiteral(" leak of "))) {
            EXPECT_FALSE(block.contains(aProgram)) << qPrintable(block);
        }
    }
}

} // namespace kyttest
