/*
 * Copies a list of files on a worker thread into the "incoming" folder below a shared path.
 * Execute rewrites the path for this machine, lets TargetReachable confirm the root, makes the
 * folder and calls copyOneFile for one source after the other; the names written gather in
 * FOutFiles and go to OnDone on the main thread. Terminate is noticed between files and between
 * blocks. FState, FPosition and FErrorCode are atomic and can be read during the copy, while
 * FErrorText is a plain string.
 */
#include "ZUD/Marks/Data/FilesCopy.h"

#include "SDK/Log.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "ZUD/Marks/Data/VPNExec.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString CopyQuoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}

// The folder with one separator and the name behind it, in the folder's own style.
QString CopyJoin(const QString &aFolder, const QString &aName)
{
    // A folder with both separators or with none gets "/"; one with backslashes alone gets "\", so
    // "\\srv\share" and "a.txt" give "\\srv\share\a.txt".
    const QChar sep = aFolder.contains(QLatin1Char('/')) || !aFolder.contains(QLatin1Char('\\')) ? QLatin1Char('/') : QLatin1Char('\\');
    if (aFolder.endsWith(QLatin1Char('/')) || aFolder.endsWith(QLatin1Char('\\')))
        return aFolder + aName;
    return aFolder + sep + aName;
}

} // namespace

// aWaiter is kept by reference for the later RunOnMainSync, so it has to outlive the thread. The
// shared pointer to the roots pins one container for the whole copy, even if a reload swaps in
// another meanwhile.
TThreadFilesCopy::TThreadFilesCopy(TLifetime &aWaiter, const QString &aPath, const QStringList &aFiles, Int64 aTotalSize,
                                   std::shared_ptr<const TFileSysInfoCnt> aRoots)
    : TThread(aWaiter, true), FOwnerLifetime(aWaiter), FTotalSize(aTotalSize), FPath(aPath), FFiles(aFiles),
      FRoots(aRoots ? std::move(aRoots) : FileSysInfo())
{
    NameForDebugging = QStringLiteral("files copy");
    FState = tfcsInited;
}

// The wait has to happen here and not in the base destructor: Execute uses members of this class,
// and they are gone by the time the base is destroyed.
TThreadFilesCopy::~TThreadFilesCopy()
{
    Terminate();
    if (Started() && !Finished())
        WaitFor();
}

QString TThreadFilesCopy::FreeTargetName(const QString &aFolder, const QString &aFileName)
{
    const QString name = QFileInfo(aFileName).fileName();
    // The last dot splits the name unless it is the first character: "a.tar.gz" continues with
    // "a.tar[1].gz", while ".profile" counts as having no extension and continues with
    // ".profile[1]".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString target = CopyJoin(aFolder, stem + ext);
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = CopyJoin(aFolder, stem + QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + ext);
    return target;
}

bool TThreadFilesCopy::copyOneFile(const QString &aFolder, const QString &aFileName, QString &aOutFileName, QString &aError)
{
    QFile source(aFileName);
    if (!source.open(QIODevice::ReadOnly))
        throw EFOpenError(source.errorString().toStdString());
    // Written under a temporary name beside the target: a copy cut short never shows under
    // the final name.
    const QString temp = CopyJoin(aFolder, QStringLiteral(".~") + QFileInfo(aFileName).fileName() + QStringLiteral(".part"));
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        aError = out.errorString();
        return false;
    }
    QByteArray block;
    while (!source.atEnd()) {
        if (Terminated()) {
            out.remove();
            aError = QStringLiteral("stopped");
            return false;
        }
        block = source.read(kBlockSize);
        if (block.isEmpty() && source.error() != QFileDevice::NoError)
            break;
        if (out.write(block) != block.size()) {
            aError = out.errorString();
            out.remove();
            return false;
        }
        FPosition += block.size();
        if (OnBlockCopied)
            OnBlockCopied();
    }
    // Buffered bytes may fail only when they are flushed, so a full disk can still show up here,
    // before the rename gives the file its final name.
    if (source.error() != QFileDevice::NoError || !out.flush()) {
        aError = source.error() != QFileDevice::NoError ? source.errorString() : out.errorString();
        out.remove();
        return false;
    }
    out.close();
    // Rename refuses an existing name: a file that appeared meanwhile takes the next one.
    for (int tries = 0; tries < 100; ++tries) {
        const QString target = FreeTargetName(aFolder, aFileName);
        if (QFile::rename(temp, target)) {
            aOutFileName = target;
            return true;
        }
    }
    aError = QStringLiteral("no free name");
    QFile::remove(temp);
    return false;
}

bool TThreadFilesCopy::TargetReachable(QString &aTarget)
{
    // The bound folder is tried before the share. Each try rewrites a copy, so aTarget changes
    // only on success; a path Execute has already rewritten still matches, because correctPathFor
    // accepts the target's own root.
    for (TFileSysKind kind : {fskLocal, fskSamba}) {
        QString mapped = aTarget;
        if (!FRoots->correctPathFor(mapped, kind))
            continue;
        // The root must be reachable from here: checked on the root itself, or the VPN
        // runner found it.
        const QString root = FRoots->getRootPathFor(kind);
        if (VPNFoldersAvailable() || QFileInfo(root).isDir()) {
            aTarget = mapped;
            return true;
        }
    }
    return false;
}

void TThreadFilesCopy::Execute()
{
    try {
        FState = tfcsForceCommonDir;
        QString target = FPath;
        // The result is ignored because TargetReachable decides below. With "\\files\public" bound
        // to "/mnt/share", the path "\\files\public\docs" becomes "/mnt/share/docs" and then
        // "/mnt/share/docs/incoming".
        FRoots->correctPathForWindows(target);
        target = CopyJoin(target, QStringLiteral("incoming"));
        if (!TargetReachable(target)) {
            QString web = target;
            // The WebDAV form is only a probe that selects the message; nothing is copied over
            // WebDAV. Both messages leave ErrorCode() at 0, so the text alone tells of the
            // failure.
            if (FRoots->hasWebDavPath() && FRoots->correctPathFor(web, fskWebDav))
                FErrorText = QStringLiteral("Ошибка WebDAV -97. Путь ") + target;
            else
                FErrorText = QStringLiteral("Ошибка -113. Путь ") + target;
        } else {
            if (!QDir().mkpath(target) || !QFileInfo(target).isDir()) {
                FErrorText = QStringLiteral("Не удалось создать папку ") + target;
                return;
            }
            if (Terminated())
                return;
            FState = tfcsForceCopyFiles;
            for (const QString &file : FFiles) {
                if (Terminated())
                    return;
                QString written, error;
                try {
                    if (copyOneFile(target, file, written, error))
                        FOutFiles << written;
                    else
                        Log(QStringLiteral("failed copyOneFile(") + file + QStringLiteral(") ") + error);
                } catch (const EFOpenError &e) {
                    FErrorCode = kOpenError;
                    FErrorText = QStringLiteral("Не удалось открыть файл ") + CopyQuoted(file) +
                                 QStringLiteral(". Ошибка: файл заблокирован другим приложением");
                    Log(QStringLiteral("EFOpenError: TThreadFilesCopy.Execute(), code=-1403, Can't open file=") + file +
                        QStringLiteral("; ") + QString::fromStdString(e.what()));
                    // A source that does not open ends the run: if the second of three fails, the
                    // first copy stays, the third is not tried, and the error text keeps OnDone
                    // from being called.
                    break;
                }
            }
        }
        FState = tfcsDone;
        if (FErrorText.isEmpty() && !Terminated()) {
            const QStringList out = FOutFiles;
            RunOnMainSync(FOwnerLifetime, [this, out] {
                if (OnDone)
                    OnDone(out);
            });
        }
    } catch (const std::exception &e) {
        FErrorCode = kRunError;
        Log(QStringLiteral("FAILED: TThreadFilesCopy.Execute(), code=-1001, FErrorText=") + FErrorText + QStringLiteral("; ") +
            QString::fromUtf8(e.what()));
    }
}
