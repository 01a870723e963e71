#pragma once
// Copying files into the "incoming" folder below a shared folder, on a thread of its own.
// The target is rewritten for this machine and must lie below the locally bound root or the
// share, and that root must be reachable here (or the VPN runner found it); each file is
// written under a temporary name beside its target and renamed when complete, under a name
// no file has yet ("a.txt", "a[1].txt", "a[2].txt"...). When everything was copied the
// owner hears of it on the main thread (OnDone, with the names written) while the thread
// waits; otherwise the thread ends with its error code and text.
#include "platform/Events.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

class TFileSysInfoCnt;

enum TThreadFilesCopyState { tfcsNone, tfcsInited, tfcsForceCommonDir, tfcsForceCopyFiles, tfcsDone };

class TThreadFilesCopy : public TThread
{
public:
    static constexpr Integer kOpenError = -1403;
    static constexpr Integer kRunError = -1001;
    static constexpr qint64 kBlockSize = 1048576;

    // Made suspended over the roots given (the program's by default): set OnDone, then Start.
    // aFiles are the sources, aTotalSize their bytes together. OnDone and the terminate event
    // run in aWaiter's lifetime.
    TThreadFilesCopy(TLifetime &aWaiter, const QString &aPath, const QStringList &aFiles, Int64 aTotalSize,
                     std::shared_ptr<const TFileSysInfoCnt> aRoots = nullptr);
    ~TThreadFilesCopy() override;

    // Runs on the main thread while the thread waits, with the written names, once all were
    // copied.
    TEvent<const QStringList &> OnDone;
    // Test hook: called on the thread after each block written.
    TEvent<> OnBlockCopied;

    Integer ErrorCode() const { return FErrorCode.load(); }
    // Read after the thread has ended (or from OnDone).
    QString ErrorText() const { return FErrorText; }
    TThreadFilesCopyState State() const { return FState.load(); }
    Int64 TotalSize() const { return FTotalSize; }
    Int64 Position() const { return FPosition.load(); }
    const QString &Path() const { return FPath; }

    // Copies one source into the target folder under the first free name; false when it
    // could not (aError says why; a source that does not open raises EFOpenError's kind).
    bool copyOneFile(const QString &aFolder, const QString &aFileName, QString &aOutFileName, QString &aError);
    // The first name "stem[N].ext" (N from 0: no suffix) that does not exist in aFolder.
    static QString FreeTargetName(const QString &aFolder, const QString &aFileName);

protected:
    void Execute() override;

private:
    bool TargetReachable(QString &aTarget);

    const TLifetime &FOwnerLifetime;
    std::atomic<Integer> FErrorCode{0};
    QString FErrorText;
    Int64 FTotalSize = 0;
    std::atomic<Int64> FPosition{0};
    QString FPath;
    QStringList FFiles;
    QStringList FOutFiles;
    std::atomic<TThreadFilesCopyState> FState{tfcsNone};
    std::shared_ptr<const TFileSysInfoCnt> FRoots;
};

// A source that cannot be opened for reading.
class EFOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
