#pragma once
// The program's log: one main log file and side logs chosen by a class key, UTF-16 lines
// with a time stamp. No routine here raises.
#include "platform/StackTrace.h"
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

class TComponent;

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
    TLogObject(const TLogObject &) = delete;
    TLogObject &operator=(const TLogObject &) = delete;

    bool Open(const QString &aFileName, QString &aError, int aMaxKbSize, const QString &aDateTimeLogFormat = QString());
    void LogMessage(const QString &aStr) noexcept;
    void LogStrings(const QStringList &aStrs) noexcept;
    void OnNeedProcessLogMsg(void *aSender, const QString &aTxt) noexcept { LogMessage(aTxt); }
    void OnNeedProcessLogMsgs(void *aSender, const QStringList &aStrs) noexcept { LogStrings(aStrs); }
    bool IsOpen() const;
    // The open descriptor for the fault-signal handler, which must not take locks; -1 when
    // closed. A roll-over keeps the descriptor number, so it stays valid while open.
    int FaultHandle() const { return FFaultHandle.load(std::memory_order_relaxed); }

    int32_t FRefCount = 0;
    int64_t FStartedPos = 0;
    uint32_t FWrittenBytes = 0;
    int32_t FMaxSizeLogFileKb = 300;
    QString FDateTimeLogFormat;
    QString FLogFileName;
    QString FPrevLogFileName;
    int FMainFileHandle = 0; // the open file descriptor, 0 when closed
    bool FMainFileChanged = false;
    // Set by the log viewer in the main thread, read by writers in any thread.
    std::atomic<bool> FrcvWait{false};
    std::atomic<HWND> FrcvHandle{0};

private:
    void CloseFile();
    bool RollOverTest(int64_t aCapBytes);
    // The time stamp of the last entry and the time it shows (under FLock).
    QString FStamp;
    double FStampTime = 0;
    bool StartNewFile();
    mutable std::recursive_mutex FLock;
    std::atomic<int> FFaultHandle{-1};
};

class TClassLogObject
{
public:
    TClassLogObject(TLogClass aClass, const QString &aFileName);
    ~TClassLogObject();
    TClassLogObject(const TClassLogObject &) = delete;
    TClassLogObject &operator=(const TClassLogObject &) = delete;
    QString GetCurrLogFileName() const { return FLogFileName; }
    QString GetAddLogFileName() const;

    std::unique_ptr<TLogObject> FLogObject; // nil when the file cannot be opened
    QString FLogFileName;
    TLogClass FLogClass = nullptr;
};

void Log(const QString &aText, int aLevel = 0, TLogClass aClass = nullptr, bool aAlsoToMain = false) noexcept;
// Whether this thread is inside the log's own writing (an exception thrown there is not
// reported: the report would be written by the very code that failed).
bool LogWritingInThisThread() noexcept;
// Whether Log with these arguments would write anywhere now: a line that is costly to put
// together is made only when it is.
bool LogWanted(int aLevel = 0, TLogClass aClass = nullptr) noexcept;
// Formats with Format (the original's specifiers) and logs at level 0; a failed format is
// logged as "Format() ERROR " + the quoted format + the error.
void LogFmt(const QString &aFormat, const QVariantList &aArgs) noexcept;
inline void LogFmt(const QString &aFormat, std::initializer_list<QVariant> aArgs) noexcept
{
    LogFmt(aFormat, QVariantList(aArgs));
}
// The exception report: three entries in the main log: the text with the exception's
// message, the stack recorded when it was thrown and the raw "jrawCS=" line; the object
// description ("nill" for none); the process statistics. Call inside a catch block with
// std::current_exception(). aObjectText is a ready description (ObjectToLogText), empty
// for no object.
void LogException(const QString &aText, const std::exception_ptr &aError, const QString &aObjectText = QString()) noexcept;
void LogException(const QString &aText, const std::exception_ptr &aError, const TComponent *aObject) noexcept;
void LogTagInfo(const QString &aTag, const QString &aText) noexcept;
// "W/tag: text" in the main log, then the stack of the last exception thrown in this thread,
// the object description and the process statistics.
void LogTagWarning(const QString &aTag, const QString &aText, const QString &aObjectText = QString()) noexcept;
void LogTagWarning(const QString &aTag, const QString &aText, const TComponent *aObject) noexcept;
void LogBlink(const QString &aText) noexcept;
QString SafeFormat(const QString &aFormat, const QVariantList &aArgs) noexcept;

// "nill" for none; else the class name and "(name=" + name path + ", owner=" + owner chain
// + ", )". The name path is "TClass$Name"; the owner chain lists the owners outermost
// first, each as TClass("Name")<--, and ends with "|".
QString ObjectToLogText(const TComponent *aObject) noexcept;
// The stack lines and the "jrawCS=" line of a recorded stack, joined by CR LF.
QString StackToLogText(const TStackTrace &aStack);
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

// Start-up and shut-down of the logging: the side logs of the table, the "SystemError" entry
// for every thrown exception, the entry for fault signals (SIGSEGV and friends) and the
// report of exceptions that escape window procedures and queued calls.
void InitLogging();
void DoneLogging();
