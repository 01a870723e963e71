#pragma once
// The main log of a test, open in a folder of its own, with every exception raised written
// to it as in the program ("SystemError"): a test tells whether a step raised anything.
#include "SDK/Log.h"
#include "SDK/LogExceptionHook.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace kyttest {

class TThrownExceptionsLog
{
public:
    TThrownExceptionsLog()
    {
        QString error;
        FFile = FDir.filePath(QStringLiteral("main.log"));
        FOpen = AcquireMainLog()->Open(FFile, error, -1);
        InstallExceptionHook();
    }
    ~TThrownExceptionsLog()
    {
        RemoveExceptionHook();
        ReleaseMainLog();
    }
    TThrownExceptionsLog(const TThrownExceptionsLog &) = delete;
    TThrownExceptionsLog &operator=(const TThrownExceptionsLog &) = delete;
    bool IsOpen() const { return FOpen; }
    // How many "SystemError" entries the log holds now.
    int Raised() const { return Count(QStringLiteral("SystemError")); }
    // How many times the log holds aText now.
    int Count(const QString &aText) const
    {
        FlushLogs();
        QFile f(FFile);
        const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return static_cast<int>(
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2).count(aText));
    }

private:
    QTemporaryDir FDir;
    QString FFile;
    bool FOpen = false;
};

} // namespace kyttest
