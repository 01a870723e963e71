#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace kyttest {

// Runs its function when the scope ends, on every path (a failed ASSERT returns early): for
// tests that change a global and must put it back, since the tests of a suite share one
// process.
//     const kyttest::TScopeExit restore([] { SetNowOverride(nullptr); });
class TScopeExit
{
public:
    explicit TScopeExit(std::function<void()> aFn) : FFn(std::move(aFn)) {}
    ~TScopeExit()
    {
        if (FFn)
            FFn();
    }
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;

private:
    std::function<void()> FFn;
};

// Runs the event loop until the condition holds or the time-out passes; returns the condition.
bool WaitUntil(const std::function<bool()> &aCond, int aTimeoutMs = 5000);

// Runs the event loop for about the given time.
void Pump(int aMs = 0);

// Path of a file in the source tree (for fixtures and corpora).
QString SourcePath(const QString &aRelative);

// A file's bytes (empty when it cannot be read).
QByteArray ReadAll(const QString &aFile);
// Writes the bytes over the file; a failure fails the test.
void WriteAll(const QString &aFile, const QByteArray &aBytes);
// A file of UTF-16 little-endian text without a byte-order mark, as the logs are written
// (what the logs still hold in memory is written out first).
QString ReadUtf16(const QString &aFile);

} // namespace kyttest
