#pragma once
// Small helpers shared by the tests.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <functional>

namespace kyttest {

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
// A file of UTF-16 little-endian text without a byte-order mark, as the logs are written.
QString ReadUtf16(const QString &aFile);

} // namespace kyttest
