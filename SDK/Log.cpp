#include "SDK/Log.h"

#include "SDK/LogServices.h"

#include "SDK/AppPaths.h"
#include "SDK/AppSystem.h"
#include "SDK/LogExceptionHook.h"
#include "SDK/LogFaultEntry.h"
#include "platform/Component.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtGlobal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The log keeps its "/" between day and month whatever the date separator of the windows.
const QString kDefaultStampFormat = QStringLiteral("[dd'/'mm hh:nn:ss]: ");
constexpr uint32_t kSizeTestChars = 10240;

// Depth of log writing in this thread. Exceptions raised while writing are not reported as
// "SystemError" entries: that entry would be written by the very code that failed.
thread_local int tLogDepth = 0; // static: per-thread (the running thread's own depth, whatever the set)

struct TLogDepthGuard
{
    TLogDepthGuard() { ++tLogDepth; }
    ~TLogDepthGuard() { --tLogDepth; }
};

std::shared_ptr<TLogObject> MainLogRef()
{
    TLogServices *set = TLogServices::Current();
    if (!set)
        return nullptr;
    TLogDepthGuard depth;
    std::lock_guard<std::mutex> g(set->MainLock);
    return set->MainLog;
}

// Opens for appending; every write lands at the end in one piece. Returns 0 on failure.
int OpenLogFile(const QString &aPath, bool aTruncate, QString &aError)
{
    const QByteArray p = QFile::encodeName(aPath);
    const int fd = ::open(p.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | (aTruncate ? O_TRUNC : 0), 0600);
    if (fd < 0) {
        aError = QString::fromLocal8Bit(strerror(errno));
        return 0;
    }
    // Descriptor 0 means "closed" in our bookkeeping; never keep standard input.
    if (fd == 0) {
        const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (dup < 0) {
            aError = QString::fromLocal8Bit(strerror(errno));
            return 0;
        }
        return dup;
    }
    return fd;
}

QByteArray ToUtf16LE(const QString &aText)
{
    QByteArray bytes(aText.size() * 2, Qt::Uninitialized);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(bytes.data(), aText.constData(), static_cast<size_t>(bytes.size()));
        return bytes;
    }
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const char16_t u = aText[i].unicode();
        bytes[2 * i] = static_cast<char>(u & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return bytes;
}

QString RawStackLine(const TStackTrace &aStack)
{
    QString r = QStringLiteral("jrawCS=");
    for (void *a : aStack)
        r += QString::asprintf(" $%08llX;", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(a)));
    return r;
}

// ---------------------------------------------------------------- fault entry

void OnFaultSignal(int, void *aAddress)
{
    TLogServices *set = TLogServices::Current();
    TLogObject *log = set ? set->FaultLog.load() : nullptr;
    const int fd = log ? log->FaultHandle() : -1;
    if (fd < 0)
        return;
    // What led up to the fault first, then the fault itself.
    log->WritePendingForFault();
    WriteFaultEntry(fd, aAddress);
}

// ---------------------------------------------------------------- process statistics

double ResidentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().simplified().split(' ');
    bool ok = false;
    const qlonglong pages = parts.size() > 1 ? parts[1].toLongLong(&ok) : 0;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return -1;
    return static_cast<double>(pages) * static_cast<double>(pageSize) / 1048576.0;
}

int OpenFileCount()
{
    DIR *d = ::opendir("/proc/self/fd");
    if (!d)
        return -1;
    const int own = ::dirfd(d);
    int n = 0;
    while (struct dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        if (std::atoi(e->d_name) != own)
            ++n;
    }
    ::closedir(d);
    return n;
}

int ThreadCount()
{
    Log(QStringLiteral("CurrentProcessInfo.GetThreadsCount started"), 0, LogClassOf<TThread>());
    int count = -1;
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("Threads:")) {
                bool ok = false;
                const int n = line.mid(8).trimmed().toInt(&ok);
                if (ok)
                    count = n;
                break;
            }
        }
    }
    Log(QStringLiteral("CurrentProcessInfo.GetThreadsCount ended"), 0, LogClassOf<TThread>());
    return count;
}

QString OsReleaseName()
{
    QFile f(QStringLiteral("/etc/os-release"));
    if (!f.open(QIODevice::ReadOnly))
        f.setFileName(QStringLiteral("/usr/lib/os-release"));
    if (!f.isOpen() && !f.open(QIODevice::ReadOnly))
        return QStringLiteral("Linux");
    QString pretty, name;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = static_cast<int>(line.indexOf(QLatin1Char('=')));
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) && value.endsWith(value[0]))
            value = value.mid(1, value.size() - 2);
        const QString key = line.left(eq);
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
    }
    if (!pretty.isEmpty())
        return pretty;
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

// Drops the side log list's entries of a key; the removed logs close when the last writer
// lets go of them.
void RemoveSideLogsLocked(TLogServices &aSet, TLogClass aClass, std::vector<std::shared_ptr<TClassLogObject>> &aRemoved)
{
    auto &list = aSet.SideLogs;
    for (auto it = list.begin(); it != list.end();) {
        if ((*it)->FLogClass == aClass || *(*it)->FLogClass == *aClass) {
            aRemoved.push_back(std::move(*it));
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

std::shared_ptr<TClassLogObject> FindSideLog(TLogClass aClass)
{
    TLogServices *set = TLogServices::Current();
    if (!aClass || !set)
        return nullptr;
    TLogDepthGuard depth;
    std::lock_guard<std::mutex> g(set->SideLock);
    for (auto &s : set->SideLogs)
        if (s->FLogClass == aClass || *s->FLogClass == *aClass)
            return s;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- TLogObject

TLogObject::TLogObject() : FDateTimeLogFormat(kDefaultStampFormat), FBuf(new char[kBufSize]) {}

TLogObject::~TLogObject()
{
    StopFlusher();
    std::lock_guard<std::recursive_mutex> g(FLock);
    CloseFile();
}

void TLogObject::StopFlusher() noexcept
{
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        FStopFlusher = true;
    }
    FFlushWake.notify_all();
    if (FFlusher.joinable())
        FFlusher.join();
}

void TLogObject::FlusherLoop()
{
    TLogDepthGuard depth;
    std::unique_lock<std::recursive_mutex> g(FLock);
    while (!FStopFlusher) {
        if (FBufLen.load(std::memory_order_relaxed) == 0) {
            FFlushWake.wait(g);
            continue;
        }
        const auto due = FFirstPending + std::chrono::milliseconds(kLogFlushIntervalMs);
        if (std::chrono::steady_clock::now() < due) {
            FFlushWake.wait_until(g, due);
            continue;
        }
        if (const HWND notify = FlushLocked()) {
            const WPARAM param = FMainFileChanged ? 1 : 0;
            FMainFileChanged = false;
            g.unlock();
            PostMessage(notify, WM_LOG_CHANGED, param, 0);
            g.lock();
        }
    }
}

HWND TLogObject::FlushLocked() noexcept
{
    const size_t n = FBufLen.load(std::memory_order_relaxed);
    if (n > 0) {
        if (FMainFileHandle != 0)
            WriteAll(FMainFileHandle, FBuf.get(), n);
        FBufLen.store(0, std::memory_order_release);
    }
    // The viewer hears of new entries once they can be read from the file; at most one
    // notice is on its way (it waits again after each read).
    if (n == 0 || !FrcvWait || FrcvHandle == 0)
        return 0;
    FrcvWait = false;
    return FrcvHandle;
}

void TLogObject::Flush() noexcept
{
    TLogDepthGuard depth;
    HWND notify = 0;
    WPARAM param = 0;
    {
        std::lock_guard<std::recursive_mutex> g(FLock);
        notify = FlushLocked();
        if (notify) {
            param = FMainFileChanged ? 1 : 0;
            FMainFileChanged = false;
        }
    }
    if (notify)
        PostMessage(notify, WM_LOG_CHANGED, param, 0);
}

void TLogObject::WritePendingForFault() noexcept
{
    const int fd = FFaultHandle.load(std::memory_order_relaxed);
    const size_t n = FBufLen.load(std::memory_order_acquire);
    if (fd >= 0 && n > 0 && n <= kBufSize) {
        WriteAll(fd, FBuf.get(), n);
        // Written once: the flusher, still running while the fault is reported, finds
        // nothing left.
        FBufLen.store(0, std::memory_order_release);
    }
}

bool TLogObject::IsOpen() const
{
    // Asked before every entry by threads that only log when someone reads: without the
    // lock, which the writing-out holds for as long as the disk takes. The descriptor for
    // the fault handler is set and cleared with the file's own, under that lock.
    return FFaultHandle.load(std::memory_order_acquire) >= 0;
}

void TLogObject::CloseFile()
{
    if (FMainFileHandle != 0) {
        FlushLocked();
        FFaultHandle.store(-1);
        ::close(FMainFileHandle);
        FMainFileHandle = 0;
    }
}

bool TLogObject::Open(const QString &aFileName, QString &aError, int aMaxKbSize, const QString &aDateTimeLogFormat)
{
    TLogDepthGuard depth;
    std::lock_guard<std::recursive_mutex> g(FLock);
    try {
        CloseFile();
        FMaxSizeLogFileKb = aMaxKbSize;
        FLogFileName = aFileName;
        FPrevLogFileName = InsertFileNameSuffix(aFileName, QStringLiteral("_old"));
        const int64_t capBytes = static_cast<int64_t>(aMaxKbSize) * 1024;
        const int64_t size = GetFileSizeByName(aFileName);
        if (aMaxKbSize >= 0 && size > 0 && size >= capBytes) {
            // Already full: keep it as the old file and start empty. When that fails the
            // existing file goes on growing rather than losing what it holds.
            const QByteArray from = QFile::encodeName(aFileName);
            const QByteArray to = QFile::encodeName(FPrevLogFileName);
            ::rename(from.constData(), to.constData());
        }
        if (!aDateTimeLogFormat.isEmpty()) {
            FDateTimeLogFormat = aDateTimeLogFormat;
            FStamp.clear();
        }
        const int fd = OpenLogFile(aFileName, false, aError);
        if (fd == 0)
            return false;
        FMainFileHandle = fd;
        FFaultHandle.store(fd);
        FWrittenBytes = 0;
        FStartedPos = 0;
        RollOverTest(capBytes);
        if (FMainFileHandle == 0)
            return true; // a cap of 0 keeps the log closed
        const off_t end = ::lseek(FMainFileHandle, 0, SEEK_END);
        FStartedPos = end < 0 ? 0 : end;
        return true;
    } catch (...) {
        aError = ExceptionMessage(std::current_exception());
        return false;
    }
}

bool TLogObject::RollOverTest(int64_t aCapBytes)
{
    if (aCapBytes == 0) {
        CloseFile();
        return false;
    }
    // A negative cap is never reached.
    if (aCapBytes < 0 || FMainFileHandle == 0)
        return false;
    struct stat st{};
    if (::fstat(FMainFileHandle, &st) != 0 || st.st_size < aCapBytes)
        return false;
    return StartNewFile();
}

bool TLogObject::StartNewFile()
{
    // The full file becomes the old file (replacing an older one) and an empty file takes
    // its place under the same descriptor number. When any step fails the current file is
    // kept and written on: losing entries is worse than a large file.
    const QByteArray cur = QFile::encodeName(FLogFileName);
    const QByteArray prev = QFile::encodeName(FPrevLogFileName);
    if (::rename(cur.constData(), prev.constData()) != 0)
        return false;
    QString error;
    const int fresh = OpenLogFile(FLogFileName, true, error);
    if (fresh == 0 || ::dup2(fresh, FMainFileHandle) < 0) {
        if (fresh != 0)
            ::close(fresh);
        ::rename(prev.constData(), cur.constData());
        return false;
    }
    ::close(fresh);
    return true;
}

void TLogObject::LogMessage(const QString &aText) noexcept
{
    TLogDepthGuard depth;
    try {
        // Whatever the caller masked or not, no sign-in token nor web session id reaches a file.
        const QString aStr = MaskLogSecrets(aText);
        HWND notifyWnd = 0;
        WPARAM notifyParam = 0;
        {
            std::lock_guard<std::recursive_mutex> g(FLock);
            if (FMainFileHandle == 0)
                return;
            // Entries come many to a millisecond: the stamp is formatted once for each.
            const TDateTime now = Now();
            if (now != FStampTime || FStamp.isNull()) {
                FStamp = FormatDateTime(FDateTimeLogFormat, now);
                FStampTime = now;
            }
            const QByteArray bytes = ToUtf16LE(FStamp + aStr + QStringLiteral("\r\n"));
            const size_t size = static_cast<size_t>(bytes.size());
            // Whole entries only, in order: the buffer goes out before an entry that does
            // not fit, and an entry larger than the buffer goes out on its own. With the
            // file opened for appending, every write lands at its end in one piece, so
            // entries of other processes writing the file never land inside ours.
            size_t len = FBufLen.load(std::memory_order_relaxed);
            if (len + size > kBufSize) {
                FlushLocked();
                len = 0;
            }
            if (size > kBufSize) {
                WriteAll(FMainFileHandle, bytes.constData(), size);
            } else {
                std::memcpy(FBuf.get() + len, bytes.constData(), size);
                FBufLen.store(len + size, std::memory_order_release);
                if (len == 0) {
                    FFirstPending = std::chrono::steady_clock::now();
                    if (!FFlusher.joinable() && !FStopFlusher) {
                        try {
                            FFlusher = StartStdThread([this] { FlusherLoop(); });
                        } catch (...) {
                            // No flusher: entries go out as they come.
                            FlushLocked();
                        }
                    }
                    FFlushWake.notify_all();
                }
            }
            FWrittenBytes += static_cast<uint32_t>(aStr.size());
            if (FWrittenBytes > kSizeTestChars) {
                FWrittenBytes = 0;
                RefreshFaultClock();
                // The size is the file's: what waits goes out first.
                FlushLocked();
                if (RollOverTest(static_cast<int64_t>(FMaxSizeLogFileKb) * 1024)) {
                    FStartedPos = 0;
                    FMainFileChanged = true;
                }
            }
            // A viewer waiting for news gets the entry at once.
            if (FrcvWait && FrcvHandle != 0)
                notifyWnd = FlushLocked();
            if (notifyWnd) {
                notifyParam = FMainFileChanged ? 1 : 0;
                FMainFileChanged = false;
            }
        }
        if (notifyWnd)
            PostMessage(notifyWnd, WM_LOG_CHANGED, notifyParam, 0);
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

void TLogObject::LogStrings(const QStringList &aStrs) noexcept
{
    try {
        LogMessage(aStrs.join(QStringLiteral("\r\n")));
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

// ---------------------------------------------------------------- TClassLogObject

TClassLogObject::TClassLogObject(TLogClass aClass, const QString &aFileName) : FLogFileName(aFileName), FLogClass(aClass) {}

TClassLogObject::~TClassLogObject() = default;

QString TClassLogObject::GetAddLogFileName() const
{
    return InsertFileNameSuffix(FLogFileName, QStringLiteral("_old"));
}

// ---------------------------------------------------------------- main and side logs

TLogServices::TLogServices() = default;

TLogServices::~TLogServices()
{
    // Whatever the count, the logs end with their set: taken out under the locks and closed
    // while the set is still whole, so a line written meanwhile finds it empty.
    FaultLog.store(nullptr);
    std::vector<std::shared_ptr<TClassLogObject>> sides;
    {
        std::lock_guard<std::mutex> g(SideLock);
        sides = std::move(SideLogs);
        SideLogs.clear();
        SideLogsShutDown = true;
    }
    std::shared_ptr<TLogObject> main;
    {
        std::lock_guard<std::mutex> g(MainLock);
        main = std::move(MainLog);
    }
    sides.clear();
    main.reset();
}

TLogObject *AcquireMainLog()
{
    TLogServices &set = TLogServices::Required();
    TLogDepthGuard depth;
    std::lock_guard<std::mutex> g(set.MainLock);
    if (!set.MainLog) {
        set.MainLog = std::make_shared<TLogObject>();
        set.FaultLog.store(set.MainLog.get());
    }
    ++set.MainLog->FRefCount;
    return set.MainLog.get();
}

void ReleaseMainLog()
{
    TLogServices *set = TLogServices::Current();
    if (!set)
        return;
    TLogDepthGuard depth;
    std::shared_ptr<TLogObject> toFree;
    std::lock_guard<std::mutex> g(set->MainLock);
    if (!set->MainLog)
        return;
    if (--set->MainLog->FRefCount <= 0) {
        set->FaultLog.store(nullptr);
        toFree = std::move(set->MainLog);
    }
}

TLogObject *MainLog()
{
    TLogServices *set = TLogServices::Current();
    if (!set)
        return nullptr;
    TLogDepthGuard depth;
    std::lock_guard<std::mutex> g(set->MainLock);
    return set->MainLog.get();
}

TClassLogObject *FindClassLog(TLogClass aClass)
{
    return FindSideLog(aClass).get();
}

TClassLogObject *AddClassLog(TLogClass aClass, const QString &aFileName, int aSizeKb)
{
    if (!aClass)
        return nullptr;
    TLogDepthGuard depth;
    if (TClassLogObject *existing = FindClassLog(aClass))
        return existing;
    TLogServices &set = TLogServices::Required();
    {
        std::lock_guard<std::mutex> g(set.SideLock);
        if (set.SideLogsShutDown)
            return nullptr;
    }
    auto side = std::make_shared<TClassLogObject>(aClass, aFileName);
    auto log = std::make_unique<TLogObject>();
    QString error;
    if (!log->Open(GetDataDir() + aFileName, error, aSizeKb < 0 ? 1024 : aSizeKb))
        return nullptr;
    side->FLogObject = std::move(log);
    std::lock_guard<std::mutex> g(set.SideLock);
    if (set.SideLogsShutDown)
        return nullptr;
    // Two threads may have raced to add the same key; the first one stays.
    for (auto &s : set.SideLogs)
        if (s->FLogClass == aClass || *s->FLogClass == *aClass)
            return s.get();
    set.SideLogs.push_back(std::move(side));
    return set.SideLogs.back().get();
}

void FlushLogs() noexcept
{
    try {
        if (std::shared_ptr<TLogObject> main = MainLogRef())
            main->Flush();
        std::vector<std::shared_ptr<TClassLogObject>> sides;
        if (TLogServices *set = TLogServices::Current()) {
            TLogDepthGuard depth;
            std::lock_guard<std::mutex> g(set->SideLock);
            sides = set->SideLogs;
        }
        for (const auto &side : sides)
            if (side->FLogObject)
                side->FLogObject->Flush();
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

void RemoveClassLog(TLogClass aClass)
{
    TLogServices *set = TLogServices::Current();
    if (!aClass || !set)
        return;
    TLogDepthGuard depth;
    std::vector<std::shared_ptr<TClassLogObject>> removed;
    std::lock_guard<std::mutex> g(set->SideLock);
    RemoveSideLogsLocked(*set, aClass, removed);
}

// ---------------------------------------------------------------- routines

namespace {

// A sign-in token standing on its own: "s", 32 hexadecimal digits, "-" and a digit (the
// user and the time follow). Looked for by hand: most lines hold nothing like it, and a
// regular expression per entry would cost every line.
bool HasBareSignInToken(const QString &aLine)
{
    const auto hex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    const qsizetype n = aLine.size();
    for (qsizetype i = 0; i + 34 < n; ++i) {
        if (aLine[i] != QLatin1Char('s'))
            continue;
        qsizetype j = i + 1;
        while (j < n && j - i <= 32 && hex(aLine[j]))
            ++j;
        if (j - i == 33 && j + 1 < n && aLine[j] == QLatin1Char('-') && aLine[j + 1].isDigit())
            return true;
    }
    return false;
}

// A unit as case folding makes it, for the letters of the secret names: ASCII lower-cased,
// and the two letters outside ASCII whose folding is one of them (long s, Kelvin sign).
char16_t FoldedNameUnit(char16_t aUnit)
{
    if (aUnit >= u'A' && aUnit <= u'Z')
        return char16_t(aUnit + (u'a' - u'A'));
    if (aUnit == 0x017F)
        return u's';
    if (aUnit == 0x212A)
        return u'k';
    return aUnit;
}

// aLine holds aName (lower-case ASCII) from aAt on, case folded.
bool FoldedNameAt(const QString &aLine, qsizetype aAt, QLatin1StringView aName)
{
    if (aLine.size() - aAt < aName.size())
        return false;
    for (qsizetype k = 0; k < aName.size(); ++k)
        if (FoldedNameUnit(aLine[aAt + k].unicode()) != char16_t(aName[k].unicode()))
            return false;
    return true;
}

// The line names a secret ("auth_token", "session_id", "sessionid" in any case): one walk,
// as every line the program logs is checked.
bool NamesSignInSecret(const QString &aLine)
{
    const qsizetype n = aLine.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = FoldedNameUnit(aLine[i].unicode());
        if (u == u'a' && FoldedNameAt(aLine, i, QLatin1StringView("auth_token")))
            return true;
        if (u == u's' && FoldedNameAt(aLine, i, QLatin1StringView("session")) &&
            (FoldedNameAt(aLine, i + 7, QLatin1StringView("_id")) || FoldedNameAt(aLine, i + 7, QLatin1StringView("id"))))
            return true;
    }
    return false;
}

} // namespace

QString MaskLogSecrets(const QString &aLine)
{
    const bool named = NamesSignInSecret(aLine);
    const bool bare = HasBareSignInToken(aLine);
    if (!named && !bare)
        return aLine;
    static const QRegularExpression param(QStringLiteral("((?:auth_token|session_id|sessionid)[\\\"']?\\s*[=:]\\s*[\\\"']?)"
                                                         "(?!\\*\\*\\*)[^&#\\s\\\"',;}]+"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression token(QStringLiteral("s[0-9a-fA-F]{32}-\\d+(?:-\\d+)?"));
    QString line = aLine;
    if (named)
        line.replace(param, QStringLiteral("\\1***"));
    if (bare)
        line.replace(token, QStringLiteral("***"));
    return line;
}


bool LogWritingInThisThread() noexcept
{
    return tLogDepth > 0;
}

void Log(const QString &aText, int aLevel, TLogClass aClass, bool aAlsoToMain) noexcept
{
    try {
        if (aLevel > LOG_LEVEL_THRESHOLD)
            return;
        if (aClass) {
            std::shared_ptr<TClassLogObject> side = FindSideLog(aClass);
            if (side && side->FLogObject && side->FLogObject->IsOpen()) {
                side->FLogObject->LogMessage(aText);
                if (!aAlsoToMain)
                    return;
            }
        }
        if (std::shared_ptr<TLogObject> main = MainLogRef())
            main->LogMessage(aText);
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

bool LogWanted(int aLevel, TLogClass aClass) noexcept
{
    try {
        if (aLevel > LOG_LEVEL_THRESHOLD)
            return false;
        if (aClass) {
            std::shared_ptr<TClassLogObject> side = FindSideLog(aClass);
            if (side && side->FLogObject && side->FLogObject->IsOpen())
                return true;
        }
        std::shared_ptr<TLogObject> main = MainLogRef();
        return main && main->IsOpen();
    } catch (...) {
        return false;
    }
}

void LogFmt(const QString &aFormat, const QVariantList &aArgs) noexcept
{
    try {
        QString text;
        try {
            text = Format(aFormat, aArgs);
        } catch (...) {
            text = QStringLiteral("Format() ERROR \"%1\" %2").arg(aFormat, ExceptionMessage(std::current_exception()));
        }
        Log(text);
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

QString SafeFormat(const QString &aFormat, const QVariantList &aArgs) noexcept
{
    try {
        return Format(aFormat, aArgs);
    } catch (...) {
        LogException(QStringLiteral("SafeFormat for ") + aFormat, std::current_exception());
        return aFormat;
    }
}

QString StackToLogText(const TStackTrace &aStack)
{
    QStringList lines = FormatStackTrace(aStack);
    lines << RawStackLine(aStack);
    return lines.join(QStringLiteral("\r\n"));
}

void LogException(const QString &aText, const std::exception_ptr &aError, const QString &aObjectText) noexcept
{
    try {
        Log(aText + QLatin1Char(' ') + ExceptionMessage(aError) + QStringLiteral("\r\n") + StackToLogText(ExceptionStackTrace(aError)));
        Log(aObjectText.isEmpty() ? QStringLiteral("nill") : aObjectText);
        Log(GetProcessInfoText());
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
    FlushLogs();
}

void LogException(const QString &aText, const std::exception_ptr &aError, const TComponent *aObject) noexcept
{
    LogException(aText, aError, ObjectToLogText(aObject));
}

void LogTagInfo(const QString &aTag, const QString &aText) noexcept
{
    try {
        if (std::shared_ptr<TLogObject> main = MainLogRef())
            main->LogMessage(QStringLiteral("I/%1: %2").arg(aTag, aText));
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

void LogTagWarning(const QString &aTag, const QString &aText, const QString &aObjectText) noexcept
{
    try {
        std::shared_ptr<TLogObject> main = MainLogRef();
        if (!main)
            return;
        main->LogMessage(QStringLiteral("W/%1: %2").arg(aTag, aText));
        main->LogMessage(StackToLogText(LastExceptionStackTrace()));
        main->LogMessage(aObjectText.isEmpty() ? QStringLiteral("nill") : aObjectText);
        main->LogMessage(GetProcessInfoText());
    } catch (...) {
        // The log itself failed: there is nowhere left to report it, and logging never raises.
    }
}

void LogTagWarning(const QString &aTag, const QString &aText, const TComponent *aObject) noexcept
{
    LogTagWarning(aTag, aText, ObjectToLogText(aObject));
}

void LogBlink(const QString &aText) noexcept
{
    Log(aText, 0, LogClassOf<TBlinkLogObject>(), false);
}

QString ObjectToLogText(const TComponent *aObject) noexcept
{
    if (!aObject)
        return QStringLiteral("nill");
    QString r;
    try {
        r = aObject->ClassName() + QLatin1Char('(');
        const QString namePath = aObject->ClassName() + QLatin1Char('$') + aObject->Name;
        QString owners = QStringLiteral("|");
        for (const TComponent *o = aObject->Owner(); o; o = o->Owner())
            owners = o->ClassName() + QStringLiteral("(\"") + o->Name + QStringLiteral("\")<--") + owners;
        r += QStringLiteral("name=") + namePath + QStringLiteral(", owner=") + owners + QStringLiteral(", ");
        r += QLatin1Char(')');
    } catch (...) {
        r += QLatin1Char(' ') + ExceptionMessage(std::current_exception());
    }
    return r;
}

QString MessageToLogText(const TMessage &aMsg)
{
    return QStringLiteral("msg=%1,wparam=%2,lparam=%3").arg(aMsg.Msg).arg(static_cast<qlonglong>(aMsg.WParam)).arg(static_cast<qlonglong>(aMsg.LParam));
}

QString GetProcessInfoText()
{
    QString r = QStringLiteral("ProcessInfo:");
    const double mem = ResidentMb();
    if (mem >= 0)
        r += QStringLiteral(" Mem Usage = ") + QString::number(mem, 'f', 3) + QStringLiteral(" Mb;");
    const int handles = OpenFileCount();
    if (handles >= 0)
        r += QStringLiteral(" Handles = ") + QString::number(handles) + QLatin1Char(';');
    const int threads = ThreadCount();
    if (threads >= 0)
        r += QStringLiteral(" Thread Count = ") + QString::number(threads) + QLatin1Char(';');
    // Window-system object counts have no counterpart here; unreadable items are left out.
    return r;
}

QString GetOSVersionText()
{
    QString r = OsReleaseName();
    struct utsname u{};
    const bool haveUname = ::uname(&u) == 0;
    if (haveUname)
        r += QStringLiteral(" (") + QString::fromUtf8(u.release) + QLatin1Char(')');
    const bool is64 = haveUname ? QByteArray(u.machine).contains("64") : sizeof(void *) == 8;
    r += is64 ? QStringLiteral("; 64 bit") : QStringLiteral("; 32 bit");
    struct sysinfo si{};
    if (::sysinfo(&si) == 0)
        r += QStringLiteral("; ") + QString::number(static_cast<double>(si.totalram) * si.mem_unit / 1048576.0, 'f', 0) + QStringLiteral(" RAM");
    QString stamp;
    if (QCoreApplication::instance()) {
        const QFileInfo program(QCoreApplication::applicationFilePath());
        if (program.exists())
            stamp = program.lastModified().toString(QStringLiteral("yyyy-MM-dd_hh-mm"));
    }
    r += QStringLiteral("; MAP=\"DarvoClientXE-DARVO-MDarvo-") + QString::number(GetAppBuildNumber()) + QLatin1Char('-') + stamp + QLatin1Char('"');
    r += QStringLiteral("; Qt: ") + QString::fromLatin1(qVersion());
    return r;
}

void RunLogInfoHook()
{
    if (TLogServices *set = TLogServices::Current(); set && set->InfoHook)
        set->InfoHook();
}

QString InsertFileNameSuffix(const QString &aFileName, const QString &aSuffix)
{
    const qsizetype slash = aFileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = aFileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return aFileName + aSuffix;
    return aFileName.left(dot) + aSuffix + aFileName.mid(dot);
}

int64_t GetFileSizeByName(const QString &aFileName)
{
    QFileInfo fi(aFileName);
    return fi.exists() ? fi.size() : -1;
}

void InitLogging()
{
    TLogServices &set = TLogServices::Required();
    TLogDepthGuard depth;
    {
        std::lock_guard<std::mutex> g(set.SideLock);
        set.SideLogsShutDown = false;
    }
    RefreshFaultClock();
    AddClassLog(LogClassOf<TThread>(), QStringLiteral("threads.log"), -1);
    AddClassLog(LogClassOf<TFormLogObject>(), QStringLiteral("forms.log"), 3072);
    AddClassLog(LogClassOf<TVpnLogObject>(), QStringLiteral("vpn.log"), 3072);
    AddClassLog(LogClassOf<TBlinkLogObject>(), QStringLiteral("blink.log"), 3072);
    InstallFaultHandler(&OnFaultSignal);
    InstallExceptionHook();
}

void DoneLogging()
{
    TLogDepthGuard depth;
    RemoveExceptionHook();
    RemoveFaultHandler();
    RemoveClassLog(LogClassOf<TThread>());
    RemoveClassLog(LogClassOf<TFormLogObject>());
    RemoveClassLog(LogClassOf<TVpnLogObject>());
    RemoveClassLog(LogClassOf<TBlinkLogObject>());
    TLogServices *set = TLogServices::Current();
    if (!set)
        return;
    std::vector<std::shared_ptr<TClassLogObject>> sideLogs;
    {
        std::lock_guard<std::mutex> g(set->SideLock);
        sideLogs = std::move(set->SideLogs);
        set->SideLogs.clear();
        set->SideLogsShutDown = true;
    }
    std::shared_ptr<TLogObject> main;
    {
        std::lock_guard<std::mutex> g(set->MainLock);
        set->FaultLog.store(nullptr);
        main = std::move(set->MainLog);
    }
}
