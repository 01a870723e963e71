#pragma once
// Shared pieces of the shell's tests: the main log written to a file of the test and read
// back, and message boxes that only note what they would have shown.
#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellDialogs.h"
#include "tests/support/TestUtil.h"

#include <QStringList>
#include <QTemporaryDir>

namespace shelltest {

class TLogFile
{
public:
    TLogFile()
    {
        FFile = FDir.filePath(QStringLiteral("test.log"));
        QString error;
        AcquireMainLog()->Open(FFile, error, -1);
    }
    ~TLogFile() { ReleaseMainLog(); }
    TLogFile(const TLogFile &) = delete;
    TLogFile &operator=(const TLogFile &) = delete;
    QString Text() const { return kyttest::ReadUtf16(FFile); }

private:
    QTemporaryDir FDir;
    QString FFile;
};

class TNotedDialogs : public TShellDialogs
{
public:
    void ShowMessage(const QString &aText) override { Shown << aText; }
    bool AskYesNo(const QString &aText) override
    {
        Asked << aText;
        return Answer;
    }
    void ShowSystemMessage(const QString &aText, const QString &aCaption) override { Shown << aCaption + QStringLiteral(": ") + aText; }
    QStringList Shown;
    QStringList Asked;
    bool Answer = false;
};

} // namespace shelltest
