#pragma once
// An X server of a test's own (Xvfb) on the first free display number, for a child process
// that needs a real display (the browser engine draws through one). Stopped with the object.
#include "tests/support/TestUtil.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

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
    // Starts the server (aXvfb: its path); false when it did not tell its display in time.
    bool Start(const QString &aXvfb)
    {
        FProcess.start(aXvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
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

} // namespace kyttest
