#include "SDK/Log.h"

#include "SDK/AppPaths.h"
#include "platform/DateTime.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

TLogInfoHook LogInfoHook = nullptr;

namespace {

const QString kDefaultStampFormat = QStringLiteral("[dd/mm hh:nn:ss]: ");

std::mutex gMainLock; // guards the main log pointer and its reference count
TLogObject *gMainLog = nullptr;

std::mutex gSideLock; // guards the side-log list
// Shared pointers: a writer keeps its side log alive while a remover takes it off the list.
std::vector<std::shared_ptr<TClassLogObject>> *gSideLogs = nullptr;
bool gSideLogsShutDown = false;

bool WriteAll(int aFd, const char *aData, size_t aSize)
{
    while (aSize > 0) {
        const ssize_t n = ::write(aFd, aData, aSize);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        aData += n;
        aSize -= static_cast<size_t>(n);
    }
    return true;
}

int OpenForAppend(const QString &aPath, QString &aError)
{
    const QByteArray p = QFile::encodeName(aPath);
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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

// Copies aFrom over aTo (replacing it); false when anything fails.
bool CopyFileOver(const QString &aFrom, const QString &aTo)
{
    if (QFile::exists(aTo) && !QFile::remove(aTo))
        return false;
    return QFile::copy(aFrom, aTo);
}

} // namespace

// ---------------------------------------------------------------- TLogObject

TLogObject::TLogObject() : FDateTimeLogFormat(kDefaultStampFormat) {}

TLogObject::~TLogObject()
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    CloseFile();
}

bool TLogObject::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    return FMainFileHandle != 0;
}

void TLogObject::CloseFile()
{
    if (FMainFileHandle != 0) {
        ::close(FMainFileHandle);
        FMainFileHandle = 0;
    }
}

bool TLogObject::Open(const QString &aFileName, QString &aError, int aMaxKbSize, const QString &aDateTimeLogFormat)
{
    std::lock_guard<std::recursive_mutex> g(FLock);
    try {
        CloseFile();
        FMaxSizeLogFileKb = aMaxKbSize;
        FLogFileName = aFileName;
        FPrevLogFileName = InsertFileNameSuffix(aFileName, QStringLiteral("_old"));
        const int64_t capBytes = static_cast<int64_t>(aMaxKbSize) * 1024;
        if (aMaxKbSize >= 0 && QFileInfo::exists(aFileName) && GetFileSizeByName(aFileName) >= capBytes) {
            // Already full: keep it as the old file and start empty.
            if (CopyFileOver(aFileName, FPrevLogFileName)) {
                QFile f(aFileName);
                f.resize(0);
            }
        }
        if (!aDateTimeLogFormat.isEmpty())
            FDateTimeLogFormat = aDateTimeLogFormat;
        const bool existed = QFileInfo::exists(aFileName);
        const int fd = OpenForAppend(aFileName, aError);
        if (fd == 0)
            return false;
        FMainFileHandle = fd;
        if (existed)
            RollOverTest(capBytes);
        if (FMainFileHandle == 0)
            return true; // a cap of 0 keeps the log closed
        const off_t end = ::lseek(FMainFileHandle, 0, SEEK_END);
        FStartedPos = end < 0 ? 0 : end;
        FWrittenBytes = 0;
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
    if (aCapBytes < 0 || FMainFileHandle == 0)
        return false;
    struct stat st{};
    if (::fstat(FMainFileHandle, &st) != 0 || st.st_size < aCapBytes)
        return false;
    // The file is full: keep a copy as the old file and start the current one empty. When
    // the copy fails we go on writing the current file rather than lose entries.
    if (!CopyFileOver(FLogFileName, FPrevLogFileName))
        return false;
    if (::ftruncate(FMainFileHandle, 0) != 0)
        return false;
    ::lseek(FMainFileHandle, 0, SEEK_SET);
    return true;
}

void TLogObject::LogMessage(const QString &aStr) noexcept
{
    try {
        HWND notifyWnd = 0;
        WPARAM notifyParam = 0;
        {
            std::lock_guard<std::recursive_mutex> g(FLock);
            if (FMainFileHandle == 0)
                return;
            const QString entry = FormatDateTime(FDateTimeLogFormat, Now()) + aStr + QStringLiteral("\r\n");
            // UTF-16 little-endian, no byte-order mark.
            QByteArray bytes(entry.size() * 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < entry.size(); ++i) {
                const char16_t u = entry[i].unicode();
                bytes[2 * i] = static_cast<char>(u & 0xFF);
                bytes[2 * i + 1] = static_cast<char>(u >> 8);
            }
            WriteAll(FMainFileHandle, bytes.constData(), static_cast<size_t>(bytes.size()));
            FWrittenBytes += static_cast<uint32_t>(aStr.size());
            if (FWrittenBytes > 10240) {
                FWrittenBytes = 0;
                if (RollOverTest(static_cast<int64_t>(FMaxSizeLogFileKb) * 1024)) {
                    FStartedPos = 0;
                    FMainFileChanged = true;
                }
            }
            if (FrcvWait && FrcvHandle != 0) {
                FrcvWait = false;
                notifyWnd = FrcvHandle;
                notifyParam = FMainFileChanged ? 1 : 0;
                FMainFileChanged = false;
            }
        }
        if (notifyWnd)
            PostMessage(notifyWnd, WM_LOG_CHANGED, notifyParam, 0);
    } catch (...) {
    }
}

void TLogObject::LogStrings(const QStringList &aStrs) noexcept
{
    try {
        LogMessage(aStrs.join(QStringLiteral("\r\n")));
    } catch (...) {
    }
}

// ---------------------------------------------------------------- TClassLogObject

TClassLogObject::TClassLogObject(TLogClass aClass, const QString &aFileName) : FLogFileName(aFileName), FLogClass(aClass) {}

TClassLogObject::~TClassLogObject()
{
    delete FLogObject;
}

QString TClassLogObject::GetAddLogFileName() const
{
    return InsertFileNameSuffix(FLogFileName, QStringLiteral("_old"));
}

// ---------------------------------------------------------------- main and side logs

TLogObject *AcquireMainLog()
{
    std::lock_guard<std::mutex> g(gMainLock);
    if (!gMainLog)
        gMainLog = new TLogObject;
    ++gMainLog->FRefCount;
    return gMainLog;
}

void ReleaseMainLog()
{
    TLogObject *toFree = nullptr;
    {
        std::lock_guard<std::mutex> g(gMainLock);
        if (!gMainLog)
            return;
        if (--gMainLog->FRefCount <= 0) {
            toFree = gMainLog;
            gMainLog = nullptr;
        }
    }
    delete toFree;
}

TLogObject *MainLog()
{
    std::lock_guard<std::mutex> g(gMainLock);
    return gMainLog;
}

namespace {
std::shared_ptr<TClassLogObject> FindSideLog(TLogClass aClass)
{
    if (!aClass)
        return nullptr;
    std::lock_guard<std::mutex> g(gSideLock);
    if (!gSideLogs)
        return nullptr;
    for (auto &s : *gSideLogs)
        if (s->FLogClass == aClass || *s->FLogClass == *aClass)
            return s;
    return nullptr;
}
} // namespace

TClassLogObject *FindClassLog(TLogClass aClass)
{
    return FindSideLog(aClass).get();
}

TClassLogObject *AddClassLog(TLogClass aClass, const QString &aFileName, int aSizeKb)
{
    if (!aClass)
        return nullptr;
    if (TClassLogObject *existing = FindClassLog(aClass))
        return existing;
    {
        std::lock_guard<std::mutex> g(gSideLock);
        if (gSideLogsShutDown)
            return nullptr;
    }
    auto side = std::make_shared<TClassLogObject>(aClass, aFileName);
    auto log = std::make_unique<TLogObject>();
    QString error;
    if (!log->Open(GetDataDir() + aFileName, error, aSizeKb < 0 ? 1024 : aSizeKb))
        return nullptr;
    side->FLogObject = log.release();
    std::lock_guard<std::mutex> g(gSideLock);
    if (gSideLogsShutDown)
        return nullptr;
    if (!gSideLogs)
        gSideLogs = new std::vector<std::shared_ptr<TClassLogObject>>;
    gSideLogs->push_back(std::move(side));
    return gSideLogs->back().get();
}

void RemoveClassLog(TLogClass aClass)
{
    if (!aClass)
        return;
    std::vector<std::shared_ptr<TClassLogObject>> removed;
    std::lock_guard<std::mutex> g(gSideLock);
    if (!gSideLogs)
        return;
    for (auto it = gSideLogs->begin(); it != gSideLogs->end();) {
        if ((*it)->FLogClass == aClass || *(*it)->FLogClass == *aClass) {
            removed.push_back(std::move(*it));
            it = gSideLogs->erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------- routines

void Log(const QString &aText, int aLevel, TLogClass aClass, bool aAlsoToMain) noexcept
{
    try {
        if (aLevel > LOG_LEVEL_THRESHOLD)
            return;
        if (aClass) {
            // The side log list keeps its entries until shut-down; writing happens under the
            // log object's own lock.
            std::shared_ptr<TClassLogObject> side = FindSideLog(aClass);
            if (side && side->FLogObject && side->FLogObject->IsOpen()) {
                side->FLogObject->LogMessage(aText);
                if (!aAlsoToMain)
                    return;
            }
        }
        std::lock_guard<std::mutex> g(gMainLock);
        if (gMainLog)
            gMainLog->LogMessage(aText);
    } catch (...) {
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

void LogException(const QString &aText, const std::exception_ptr &aError, const QString &aObjectText) noexcept
{
    try {
        Log(aText + QLatin1Char(' ') + ExceptionMessage(aError));
        Log(aObjectText.isEmpty() ? QStringLiteral("nill") : aObjectText);
        Log(GetProcessInfoText());
    } catch (...) {
    }
}

void LogTagInfo(const QString &aTag, const QString &aText) noexcept
{
    try {
        std::lock_guard<std::mutex> g(gMainLock);
        if (gMainLog)
            gMainLog->LogMessage(QStringLiteral("I/%1: %2").arg(aTag, aText));
    } catch (...) {
    }
}

void LogTagWarning(const QString &aTag, const QString &aText, const QString &aObjectText) noexcept
{
    try {
        std::lock_guard<std::mutex> g(gMainLock);
        if (!gMainLog)
            return;
        gMainLog->LogMessage(QStringLiteral("W/%1: %2").arg(aTag, aText));
        gMainLog->LogMessage(aObjectText.isEmpty() ? QStringLiteral("nill") : aObjectText);
        gMainLog->LogMessage(GetProcessInfoText());
    } catch (...) {
    }
}

void LogBlink(const QString &aText) noexcept
{
    Log(aText, 0, LogClassOf<TBlinkLogObject>(), false);
}

QString MessageToLogText(const TMessage &aMsg)
{
    return QStringLiteral("msg=%1,wparam=%2,lparam=%3").arg(aMsg.Msg).arg(static_cast<qlonglong>(aMsg.WParam)).arg(static_cast<qlonglong>(aMsg.LParam));
}

QString GetProcessInfoText()
{
    return QStringLiteral("ProcessInfo:");
}

QString GetOSVersionText()
{
    return QString();
}

void RunLogInfoHook()
{
    if (LogInfoHook)
        LogInfoHook();
}

QString InsertFileNameSuffix(const QString &aFileName, const QString &aSuffix)
{
    const int slash = static_cast<int>(aFileName.lastIndexOf(QLatin1Char('/')));
    const int dot = static_cast<int>(aFileName.lastIndexOf(QLatin1Char('.')));
    if (dot <= slash + 0 || dot < 0)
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
    {
        std::lock_guard<std::mutex> g(gSideLock);
        gSideLogsShutDown = false;
    }
    AddClassLog(LogClassOf<TThread>(), QStringLiteral("threads.log"), -1);
    AddClassLog(LogClassOf<TFormLogObject>(), QStringLiteral("forms.log"), 3072);
    AddClassLog(LogClassOf<TVpnLogObject>(), QStringLiteral("vpn.log"), 3072);
    AddClassLog(LogClassOf<TBlinkLogObject>(), QStringLiteral("blink.log"), 3072);
}

void DoneLogging()
{
    RemoveClassLog(LogClassOf<TThread>());
    RemoveClassLog(LogClassOf<TFormLogObject>());
    RemoveClassLog(LogClassOf<TVpnLogObject>());
    RemoveClassLog(LogClassOf<TBlinkLogObject>());
    {
        std::lock_guard<std::mutex> g(gSideLock);
        delete gSideLogs;
        gSideLogs = nullptr;
        gSideLogsShutDown = true;
    }
    TLogObject *toFree = nullptr;
    {
        std::lock_guard<std::mutex> g(gMainLock);
        toFree = gMainLog;
        gMainLog = nullptr;
    }
    delete toFree;
}
