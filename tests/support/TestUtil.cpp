#include "tests/support/TestUtil.h"

#include <QThread>

namespace kyttest {

bool WaitUntil(const std::function<bool()> &aCond, int aTimeoutMs)
{
    QDeadlineTimer deadline(aTimeoutMs);
    while (!aCond()) {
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

} // namespace kyttest
