#pragma once
// The main log and the threads' side log written to a temporary data folder for the test's
// lifetime, so that a test can read what was logged.
#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "platform/Thread.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kyttest {

class TDataDirLogs
{
public:
    TDataDirLogs()
    {
        FSavedParams = CommandLineParams();
        SetCommandLineParams({QStringLiteral("-DBPATH=") + FDir.path()});
        TLogObject *log = AcquireMainLog();
        QString error;
        EXPECT_TRUE(log->Open(Path(QStringLiteral("main.log")), error, 3072)) << error.toStdString();
        AddClassLog(LogClassOf<TThread>(), QStringLiteral("threads.log"), -1);
    }
    ~TDataDirLogs()
    {
        RemoveClassLog(LogClassOf<TThread>());
        ReleaseMainLog();
        SetCommandLineParams(FSavedParams);
    }
    TDataDirLogs(const TDataDirLogs &) = delete;
    TDataDirLogs &operator=(const TDataDirLogs &) = delete;

    QString Path(const QString &aName) const { return FDir.path() + QLatin1Char('/') + aName; }
    QString MainText() const { return ReadUtf16(Path(QStringLiteral("main.log"))); }
    QString ThreadsText() const { return ReadUtf16(Path(QStringLiteral("threads.log"))); }

private:
    QTemporaryDir FDir;
    QStringList FSavedParams;
};

} // namespace kyttest
