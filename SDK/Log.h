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
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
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

// One log file. Entries are gathered in a buffer and written together: when the buffer is
// full, at every size test, at the latest kLogFlushIntervalMs after the first entry that
// waits (a flusher thread of the object sees to it), at once while the log viewer waits for
// news, on Flush, on close, and on a fault (FlushLogs; the fault-signal handler writes what
// waits before its own entry).
constexpr int kLogFlushIntervalMs = 500;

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
    // Writes the entries that wait in the buffer.
    void Flush() noexcept;
    // Bytes waiting in the buffer (for tests).
    size_t PendingBytes() const { return FBufLen.load(std::memory_order_acquire); }
    // For the fault-signal handler: writes what waits in the buffer without taking a lock
    // or allocating, and empties it. A thread adding to the buffer or writing it out at that
    // very moment may leave its entry out or write it twice; the handler's own entry
    // follows.
    void WritePendingForFault() noexcept;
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
    static constexpr size_t kBufSize = 64 * 1024;
    void CloseFile();
    bool RollOverTest(int64_t aCapBytes);
    // Under FLock: writes the buffer out; the viewer window to tell when it waits for news
    // (0 for none), posted to by the caller once FLock is let go.
    HWND FlushLocked() noexcept;
    void FlusherLoop();
    void StopFlusher() noexcept;
    // The time stamp of the last entry and the time it shows (under FLock).
    QString FStamp;
    double FStampTime = 0;
    bool StartNewFile();
    mutable std::recursive_mutex FLock;
    std::atomic<int> FFaultHandle{-1};
    // The buffer: a fixed block, so that the fault handler can read it at any moment; the
    // length is published after the bytes are in place.
    std::unique_ptr<char[]> FBuf;
    std::atomic<size_t> FBufLen{0};
    std::chrono::steady_clock::time_point FFirstPending;
    // The flusher, started with the first entry that waits; it sleeps on FFlushWake.
    std::thread FFlusher;
    std::condition_variable_any FFlushWake;
    bool FStopFlusher = false;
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
// Formats with Format (Delphi-style specifiers) and logs at level 0; a failed format is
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
// The line as it may stand in a log file: the values of auth_token and of the web session's
// id parameters (session_id, sessionid), and a sign-in token standing on its own, masked.
// Every entry of every log passes it, whoever wrote it.
QString MaskLogSecrets(const QString &aLine);

// "nill" for none; else the class name and "(name=" + name path + ", owner=" + owner chain
// + ", )". The name path is "TClass$Name"; the owner chain lists the owners outermost
// first, each as TClass("Name")<--, and ends with "|".
QString ObjectToLogText(const TComponent *aObject) noexcept;
// The stack lines and the "jrawCS=" line of a recorded stack, joined by CR LF.
QString StackToLogText(const TStackTrace &aStack);
QString MessageToLogText(const TMessage &aMsg);
QString GetProcessInfoText();
QString GetOSVersionText();

// Installed by the application shell (TLogServices::InfoHook) to add its own diagnostic lines.
using TLogInfoHook = void (*)();
void RunLogInfoHook();

QString InsertFileNameSuffix(const QString &aFileName, const QString &aSuffix);
int64_t GetFileSizeByName(const QString &aFileName);

// The main log of the installed log set (TLogServices); acquiring raises EServicesMissing
// when none is installed.
TLogObject *AcquireMainLog();
void ReleaseMainLog();
// The main log object, nullptr before the first AcquireMainLog or with no log set.
TLogObject *MainLog();

// Writes what waits in the buffers of the main log and the side logs to their files: the
// log does it itself after a "SystemError" entry and an exception report, so that the
// trace of a fault is on disk before whatever follows it.
void FlushLogs() noexcept;

TClassLogObject *AddClassLog(TLogClass aClass, const QString &aFileName, int aSizeKb);
void RemoveClassLog(TLogClass aClass);
TClassLogObject *FindClassLog(TLogClass aClass);

// Start-up and shut-down of the logging: the side logs of the table, the "SystemError" entry
// for every thrown exception, the entry for fault signals (SIGSEGV and friends) and the
// report of exceptions that escape window procedures and queued calls.
void InitLogging();
void DoneLogging();
