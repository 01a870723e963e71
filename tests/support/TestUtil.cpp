/*
 * Waits that keep the calling thread's Qt events running, and whole-file reading and writing for
 * tests. ReadUtf16 builds on ReadAll, so an unreadable file gives an empty string.
 */
#include "tests/support/TestUtil.h"

#include "SDK/Log.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace kyttest {

bool WaitUntil(const std::function<bool()> &aCond, int aTimeoutMs)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (!aCond()) {
        // Asks once more, since the last round of events or the sleep may have met the condition.
        if (deadline.hasExpired())
            return aCond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void Pump(int aMs)
{
    QDeadlineTimer deadline(aMs);
    // The body runs before the time is checked, so Pump(0) still handles events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (!deadline.hasExpired());
}

QString SourcePath(const QString &aRelative)
{
    QString root = qEnvironmentVariable("KYT_SOURCE_DIR");
    if (root.isEmpty())
        root = QStringLiteral(KYT_SOURCE_DIR_DEFAULT);
    return root + QLatin1Char('/') + aRelative;
}

QByteArray ReadAll(const QString &aFile)
{
    QFile f(aFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &aFile, const QByteArray &aBytes)
{
    QFile f(aFile);
    // A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << aFile.toStdString();
    ASSERT_EQ(f.write(aBytes), aBytes.size());
}

QString ReadUtf16(const QString &aFile)
{
    // The logs keep their latest entries in memory for a moment; a test reads them all.
    FlushLogs();
    const QByteArray b = ReadAll(aFile);
    QString r;
    r.reserve(b.size() / 2);
    // Low byte first: 0x41 0x04 gives 0x0441. An odd last byte is dropped.
    for (qsizetype i = 0; i + 1 < b.size(); i += 2)
        r += QChar(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8)));
    return r;
}

} // namespace kyttest
