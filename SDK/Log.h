#pragma once
// The program's log: one main log file and side logs chosen by a class key, UTF-16 lines
// with a time stamp. No routine here raises.
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <mutex>
#include <typeinfo>

// A class key selects a side log. Any class can be a key: LogClassOf<TThread>().
using TLogClass = const std::type_info *;
template <class T>
TLogClass LogClassOf()
{
    return &typeid(T);
}

// Marker classes that only serve as keys of side logs.
class TFormLogObject {};
class TVpnLogObject {};
class TBlinkLogObject {};

constexpr int LOG_LEVEL_THRESHOLD = 3;
constexpr UINT WM_LOG_CHANGED = WM_USER + 987;

class TLogObject
{
public:
    TLogObject();
    ~TLogObject();

    bool Open(const QString &aFileName, QString &aError, int aMaxKbSize, const QString &aDateTimeLogFormat = QString());
    void LogMessage(const QString &aStr) noexcept;
    void LogStrings(const QStringList &aStrs) noexcept;
    void OnNeedProcessLogMsg(void *aSender, const QString &aTxt) noexcept { LogMessage(aTxt); }
    void OnNeedProcessLogMsgs(void *aSender, const QStringList &aStrs) noexcept { LogStrings(aStrs); }
    bool IsOpen() const;

    int32_t FRefCount = 0;
    int64_t FStartedPos = 0;
    uint32_t FWrittenBytes = 0;
    int32_t FMaxSizeLogFileKb = 300;
    QString FDateTimeLogFormat;
    QString FLogFileName;
    QString FPrevLogFileName;
    int FMainFileHandle = 0; // the open file descriptor, 0 when closed
    bool FMainFileChanged = false;
    bool FrcvWait = false;
    HWND FrcvHandle = 0;

private:
    void CloseFile();
    bool RollOverTest(int64_t aCapBytes);
    mutable std::recursive_mutex FLock;
};

class TClassLogObject
{
public:
    TClassLogObject(TLogClass aClass, const QString &aFileName);
    ~TClassLogObject();
    QString GetCurrLogFileName() const { return FLogFileName; }
    QString GetAddLogFileName() const;

    TLogObject *FLogObject = nullptr; // owned; nil when the file cannot be opened
    QString FLogFileName;
    TLogClass FLogClass = nullptr;
};

void Log(const QString &aText, int aLevel = 0, TLogClass aClass = nullptr, bool aAlsoToMain = false) noexcept;
// Formats with Format (the original's specifiers) and logs at level 0; a failed format is
// logged as "Format() ERROR " + the quoted format + the error.
void LogFmt(const QString &aFormat, const QVariantList &aArgs) noexcept;
inline void LogFmt(const QString &aFormat, std::initializer_list<QVariant> aArgs) noexcept
{
    LogFmt(aFormat, QVariantList(aArgs));
}
// Call inside a catch block with std::current_exception(); aObjectText is the description
// of the object involved ("nill" when empty).
void LogException(const QString &aText, const std::exception_ptr &aError, const QString &aObjectText = QString()) noexcept;
void LogTagInfo(const QString &aTag, const QString &aText) noexcept;
void LogTagWarning(const QString &aTag, const QString &aText, const QString &aObjectText = QString()) noexcept;
void LogBlink(const QString &aText) noexcept;
QString SafeFormat(const QString &aFormat, const QVariantList &aArgs) noexcept;

QString MessageToLogText(const TMessage &aMsg);
QString GetProcessInfoText();
QString GetOSVersionText();

// Installed by the application shell to add its own diagnostic lines.
using TLogInfoHook = void (*)();
extern TLogInfoHook LogInfoHook;
void RunLogInfoHook();

QString InsertFileNameSuffix(const QString &aFileName, const QString &aSuffix);
int64_t GetFileSizeByName(const QString &aFileName);

TLogObject *AcquireMainLog();
void ReleaseMainLog();
// The main log object, nullptr before the first AcquireMainLog.
TLogObject *MainLog();

TClassLogObject *AddClassLog(TLogClass aClass, const QString &aFileName, int aSizeKb);
void RemoveClassLog(TLogClass aClass);
TClassLogObject *FindClassLog(TLogClass aClass);

// Start-up and shut-down of the logging: side logs of the table, exception reporting.
void InitLogging();
void DoneLogging();
