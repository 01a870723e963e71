/*
 * Opens documents, folders and addresses through the desktop, and manages the program's temporary
 * files. ShellExecuteED has ShellOpenTarget decide whether a text may be opened and as which URL,
 * passes that to CallOpener, and turns the outcome into a result code, log lines and, if asked, an
 * error message. Temporary files lie in a folder per user, belong to a list in the UI services and
 * are mirrored in the settings file, from which CleanupTemporaryFiles deletes leftovers. One lock
 * guards the hooks, another the file list.
 */
#include "SDK/ui/ShellUtils.h"

#include "SDK/AppPaths.h"
#include "SDK/Log.h"
#include "SDK/OneQueue.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/IniFile.h"
#include "platform/Thread.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

const QString KYT_TEMP_PREFIX = QStringLiteral("tmp");

namespace {

// Guards the three values below. It is not recursive, so it is released before a hook is called.
std::mutex GShellLock;
TShellOpener GOpener;             // static: test hook
TShellErrorShower GErrorShower;   // static: test hook
QStringList GInnerSchemes;        // static: test hook

bool DefaultOpen(const QUrl &aUrl)
{
    bool ok = false;
    auto open = [&] { ok = QDesktopServices::openUrl(aUrl); };
    // The lambda writes to a local by reference, so this relies on Synchronize returning only
    // after the call has run.
    if (TThread::IsMainThread())
        open();
    else
        TThread::Synchronize(open);
    return ok;
}

void DefaultShowError(const QString &aCaption, const QString &aText)
{
    // From any thread; shown by the main thread as long as the application is there.
    RunOnMain(QCoreApplication::instance(), [aCaption, aText] {
        // Tested when the message is about to appear, not when it was queued, because a message
        // box needs a QApplication at that moment.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QMessageBox::critical(nullptr, aCaption, aText);
    });
}

bool CallOpener(const QUrl &aUrl)
{
    TShellOpener opener;
    {
        std::lock_guard<std::mutex> g(GShellLock);
        // Copied under the lock and called after its release: an opener that itself used
        // ShellOpenTarget or SetShellOpener could otherwise deadlock.
        opener = GOpener;
    }
    return opener ? opener(aUrl) : DefaultOpen(aUrl);
}

void ShowError(const QString &aCaption, const QString &aText)
{
    TShellErrorShower shower;
    {
        std::lock_guard<std::mutex> g(GShellLock);
        // Copied out as in CallOpener, so the lock is not held while an error is on screen.
        shower = GErrorShower;
    }
    if (shower)
        shower(aCaption, aText);
    else
        DefaultShowError(aCaption, aText);
}

QString Quoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}

QString DropFilePrefix(const QString &aPath)
{
    // Removes just the five characters "file:", in whatever case; slashes after the colon stay.
    return aPath.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? aPath.mid(5) : aPath;
}

bool IsDrivePath(const QString &aPath)
{
    // "C:\a" passes; "C:" and "C:/a" do not. The length is tested first to keep the indexes in
    // range.
    return aPath.size() >= 3 && aPath[0].isLetter() && aPath[0].unicode() < 128 && aPath[1] == QLatin1Char(':') &&
           aPath[2] == QLatin1Char('\\');
}

// The kinds of local files the desktop opener may be given: folders, and files whose kind
// is known to be a document or a picture. Whatever is not named here (programs, scripts,
// launchers, installers, archives, pages with scripts, files without a kind) is refused,
// however harmless it may look. Of office documents only the kinds people exchange every day
// are named (the old binary ones included: the office suites here keep their macros off);
// the kinds made to carry macros (docm, xlsm, pptm) are not. Compiled help stays openable:
// the program's own help file is one.
const QStringList &OpenableSuffixes()
{
    static const QStringList suffixes = {
        // documents
        QStringLiteral("txt"), QStringLiteral("log"), QStringLiteral("csv"), QStringLiteral("pdf"),
        QStringLiteral("rtf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
        QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("odp"), QStringLiteral("djvu"), QStringLiteral("epub"),
        QStringLiteral("chm"),
        // pictures
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp"),
        QStringLiteral("ico"),
    };
    return suffixes;
}

// Whether the opener may show a local item: a folder, or a document or picture that is not
// marked executable. A link is judged by what it points at.
bool IsOpenableLocal(const QFileInfo &aInfo, QString &aReason)
{
    // Resolves links. The result is empty when the item does not exist, which covers a link whose
    // target is gone.
    const QFileInfo target(aInfo.canonicalFilePath());
    if (target.filePath().isEmpty() || !target.exists()) {
        // ShellExecuteED compares this exact text to choose its result code, so both places must
        // change together.
        aReason = QStringLiteral("not found");
        return false;
    }
    if (target.isDir())
        return true;
    // Pipes, sockets and devices fail isFile; execute permission refuses a file whatever its
    // suffix says.
    if (!target.isFile() || target.isExecutable()) {
        aReason = QStringLiteral("a program");
        return false;
    }
    // The kind is the last suffix, of the name as given and of the file it names.
    const QString own = aInfo.suffix().toLower();
    const QString real = target.suffix().toLower();
    // Both names must pass: a link "note.txt" to "run.sh" fails on the target, a link "run.sh" to
    // "note.txt" on its own name. Only the part after the last dot counts, so "a.pdf.sh" is an
    // "sh" file.
    if (!OpenableSuffixes().contains(own) || !OpenableSuffixes().contains(real)) {
        aReason = QStringLiteral("not a document");
        return false;
    }
    return true;
}

// Writes the list of open temporary files to the settings file.
void WriteStoredList(const std::vector<std::unique_ptr<TTemporaryFileStream>> &aFiles)
{
    // Each name is followed by a bar, as in "a|b|", and an empty list clears the entry. Callers
    // hold the list's lock. Errors are logged and go no further, which matters because the
    // destructor of TTemporaryFiles calls this too.
    QString text;
    for (const auto &s : aFiles)
        text += s->GetFileName() + QLatin1Char('|');
    try {
        TIniFile ini(GetIniFileName());
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("tempfiles"), text);
    } catch (...) {
        LogException(QStringLiteral("tempfiles"), std::current_exception());
    }
}

// Only a regular file (not a link) directly inside our temporary folder with our prefix.
bool IsOwnTempFile(const QString &aPath)
{
    const QFileInfo info(aPath);
    if (!info.isAbsolute())
        return false;
    // lstat looks at the entry itself, so a symbolic link is not taken for the regular file it
    // points to.
    struct stat st{};
    if (::lstat(QFile::encodeName(aPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QString folder = QFileInfo(KytTempFolder()).canonicalFilePath();
    // Resolved folders are compared, so ".." or a linked folder in the path cannot make a file
    // elsewhere look like ours. The test for an empty folder keeps two unresolvable paths from
    // counting as equal.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return !folder.isEmpty() && parent == folder && info.fileName().startsWith(KYT_TEMP_PREFIX);
}

} // namespace

void SetShellOpener(TShellOpener aOpener)
{
    std::lock_guard<std::mutex> g(GShellLock);
    // An empty function brings the desktop opener back, see CallOpener.
    GOpener = std::move(aOpener);
}

void SetShellErrorShower(TShellErrorShower aShower)
{
    std::lock_guard<std::mutex> g(GShellLock);
    GErrorShower = std::move(aShower);
}

void SetShellInnerLinkSchemes(const QStringList &aSchemes)
{
    std::lock_guard<std::mutex> g(GShellLock);
    GInnerSchemes.clear();
    // Kept in lower case because ShellOpenTarget lowers the scheme before looking it up. The new
    // list replaces the old one whole.
    for (const QString &s : aSchemes)
        GInnerSchemes << s.toLower();
}

QUrl ShellOpenTarget(const QString &aFile, QString &aReason)
{
    aReason.clear();
    const QString text = aFile.trimmed();
    if (text.isEmpty()) {
        aReason = QStringLiteral("empty");
        return {};
    }
    // Without a scheme this form would fail the test further down, so it is given one here.
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);

    // A local document: an absolute path, or a file: address of one.
    QString local;
    if (text.startsWith(QLatin1Char('/')))
        local = text;
    else if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl u(text);
        // A file: address that names another host leaves local empty and goes on to the scheme
        // test, where "file" passes only if it was set as an inner scheme.
        if (u.isLocalFile() && (u.host().isEmpty() || u.host() == QLatin1String("localhost")))
            local = u.toLocalFile();
    }
    if (!local.isEmpty()) {
        const QFileInfo info(local);
        if (!IsOpenableLocal(info, aReason))
            return {};
        // The resolved path is handed on, so the opener gets the link's target and not the link.
        return QUrl::fromLocalFile(info.canonicalFilePath());
    }

    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    bool allowed = scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
    if (!allowed && !scheme.isEmpty()) {
        std::lock_guard<std::mutex> g(GShellLock);
        allowed = GInnerSchemes.contains(scheme);
    }
    if (!url.isValid() || !allowed) {
        aReason = QStringLiteral("scheme not allowed");
        return {};
    }
    // Only web addresses need a host; a mailto address has none and must not be caught here.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty()) {
        aReason = QStringLiteral("no host");
        return {};
    }
    return url;
}

// Follows the ShellExecute convention: a result above 31 is success, anything lower an error code.
// Of the other arguments, aParams and aFolder are only logged and aVerb appears only in the error
// caption.
int ShellExecuteED(HWND aWnd, const QString &aVerb, const QString &aFile, const QString &aParams,
                   const QString &aFolder, int aShowCmd, TShowDialogSet aShowErrorDialog)
{
    // This form is for the log and the error message; the target is worked out from the unchanged
    // aFile.
    const QString shown = HideUrlSecrets(aFile);
    Log(QStringLiteral("ShellExecuteED on ") + Quoted(shown));
    Log(QStringLiteral("ShellExecuteED filename now is ") + Quoted(shown));
    Log(QStringLiteral("ShellExecuteED params now are ") + Quoted(aParams));
    Log(QStringLiteral("ShellExecuteED directory now is ") + Quoted(aFolder));
    QString reason;
    int result;
    const QUrl target = ShellOpenTarget(aFile, reason);
    if (target.isEmpty()) {
        // Parameters are never passed on: the opener takes documents and addresses only.
        Log(QStringLiteral("ShellExecuteED refused ") + Quoted(shown) + QStringLiteral(": ") + reason);
        // Only a missing local item is reported as not found; every other refusal becomes access
        // denied.
        result = reason == QLatin1String("not found") ? SE_ERR_FILE_NOT_FOUND : SE_ERR_ACCESS_DENIED;
    } else {
        result = CallOpener(target) ? SE_OK : SE_ERR_NO_ASSOCIATION;
    }
    if (result > 31) {
        Log(QStringLiteral("ShellExecuteED on ") + Quoted(shown) + QStringLiteral(" is ok"));
        return result;
    }
    if (aShowErrorDialog == tsdsShow) {
        Log(QStringLiteral("ShellExecuteED error ") + QString::number(result));
        const QString caption = aVerb + QLatin1Char(' ') + shown;
        const QString why = result == SE_ERR_FILE_NOT_FOUND ? QStringLiteral("Файл не найден.")
                            : result == SE_ERR_ACCESS_DENIED ? QStringLiteral("Открытие запрещено.")
                                                             : QStringLiteral("Нет приложения для открытия.");
        ShowError(caption, caption + QStringLiteral("\n\n") + why);
    }
    return result;
}

bool ShellExOpenUrl(const QString &aPath, TShowDialogSet aShowErrorDialog)
{
    // The lambda holds its own copies of the arguments, so it does not depend on the caller's
    // strings. The true returned below says nothing about the outcome, which shows in the log and,
    // with tsdsShow, in the error message.
    TOtherNonStopThread::Create([aPath, aShowErrorDialog] {
        ShellExecuteED(0, QString(), aPath, QString(), QString(), 1, aShowErrorDialog);
    });
    return true;
}

int ShellExOpenConnection(const QString &aPath, const QString &aUser, const QString &aPassword, bool &aBadPath,
                          QString &aErrorText)
{
    aBadPath = false;
    aErrorText.clear();
    // Returns 1 when no connection is needed: "C:\a" and "/home/a" pass here. Only a path
    // beginning with two backslashes goes on, to end with -1, aBadPath set and a message.
    if ((aPath.size() >= 2 && aPath[1] == QLatin1Char(':')) || !aPath.startsWith(QLatin1String("\\\\")))
        return 1;
    Log(QStringLiteral("ShellExOpenConnection on ") + Quoted(aPath));
    // Windows network shares have no counterpart here; a mounted share is an ordinary path.
    aErrorText = QStringLiteral("Сетевой путь недоступен");
    aBadPath = true;
    Log(QStringLiteral("ShellExOpenConnection error 53 text=") + aErrorText);
    Log(QStringLiteral("ShellExOpenConnection res=-1 err=") + aErrorText);
    return -1;
}

bool OpenFolderAndSelect(const QString &aPath)
{
    const QFileInfo info(aPath);
    if (!info.exists())
        return false;
    // A folder is opened itself, a file through its parent folder, so the file is never handed to
    // the opener.
    return CallOpener(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

bool ShellExOpenFolder(const QString &aPath, const QString &aUser, const QString &aPassword,
                       TShowDialogSet aShowErrorDialog, bool aSelect)
{
    QString name, folder;
    SplitFolderAndFile(aPath, name, folder);
    // No folder part means an address or a bare name. It goes to ShellExOpenUrl, and true is
    // returned whatever comes of it.
    if (folder.isEmpty()) {
        ShellExOpenUrl(aPath, aShowErrorDialog);
        return true;
    }
    bool badPath = false;
    QString error;
    const int c = ShellExOpenConnection(RemoveTrailingBackslash(folder), aUser, aPassword, badPath, error);
    // With tsdsShow the message is raised as an Exception, so callers that pass it must be ready
    // to catch; otherwise only the false tells of the failure.
    if (c <= 0) {
        if (aShowErrorDialog == tsdsShow && !error.isEmpty())
            throw Exception(error);
        return false;
    }
    if (aSelect && !name.isEmpty()) {
        Log(QStringLiteral("ShellExOpenFolder select ") + Quoted(name));
        // If the item is missing or the opener fails, the path itself is tried below.
        if (OpenFolderAndSelect(folder + name))
            return true;
    }
    const bool ok = ShellExecuteED(0, QStringLiteral("open"), aPath, QString(), QString(), 1, aShowErrorDialog) > 31;
    return ok;
}

void SplitFolderAndFile(const QString &aPath, QString &aFileName, QString &aFolder)
{
    // The outputs are cleared before aPath is read, so aPath must not be the same string as either
    // of them.
    aFileName.clear();
    aFolder.clear();
    if (aPath.size() < 2)
        return;
    const QString path = DropFilePrefix(aPath);
    // The form of the path picks the separator: "C:\docs\a.txt" splits into "C:\docs\" and
    // "a.txt", "/tmp/a" into "/tmp/" and "a". The folder keeps its last separator, so folder and
    // name joined give the path again. Other forms leave both outputs empty.
    QChar sep;
    if (path.startsWith(QLatin1String("\\\\")) || IsDrivePath(path))
        sep = QLatin1Char('\\');
    else if (path.startsWith(QLatin1Char('/')))
        sep = QLatin1Char('/');
    else
        return;
    const qsizetype last = path.lastIndexOf(sep);
    aFolder = path.left(last + 1);
    aFileName = path.mid(last + 1);
    // In "\\server" the last separator belongs to the leading pair, so the whole text counts as
    // the folder.
    if (aFolder == QLatin1String("\\\\")) {
        aFolder = path;
        aFileName.clear();
    }
}

QString GetFolderOfPath(const QString &aPath)
{
    QString name, folder;
    SplitFolderAndFile(aPath, name, folder);
    return folder;
}

QString RemoveTrailingBackslash(const QString &aPath)
{
    // Removes one backslash at most; a closing forward slash stays.
    return aPath.endsWith(QLatin1Char('\\')) ? aPath.left(aPath.size() - 1) : aPath;
}

QString MakeValidFileName(const QString &aText)
{
    QString result = aText;
    // Each character that is not allowed becomes one space: "a/b:c" gives "a b c". Only an empty
    // text gets the stock name.
    for (QChar &c : result)
        if (QStringLiteral("\\/?:*\"><|").contains(c))
            c = QLatin1Char(' ');
    return result.isEmpty() ? QStringLiteral("Название не указано") : result;
}

bool IsLocalDiskPath(const QString &aPath)
{
    const QString path = DropFilePrefix(aPath);
    if (IsDrivePath(path))
        return true;
    // Two leading slashes are not taken as a local path; with one, IsLocalDrivePath decides.
    if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")))
        return IsLocalDrivePath(path);
    return false;
}

QString GetMappedFileNameOfHandle(int aFileHandle)
{
    struct stat st{};
    // A bad descriptor and an empty file alike give an empty name.
    if (aFileHandle < 0 || ::fstat(aFileHandle, &st) != 0 || st.st_size == 0)
        return {};
    // On Linux this entry is a link from the open descriptor to its file.
    const QFileInfo link(QStringLiteral("/proc/self/fd/%1").arg(aFileHandle));
    return link.symLinkTarget();
}

// ---------------------------------------------------------------- temporary files

QString KytTempFolder()
{
    // The user's id in the name gives each user of a shared temporary directory a separate folder.
    const QString folder = QDir::tempPath() + QStringLiteral("/kyt-center-") + QString::number(::getuid());
    struct stat st{};
    // lstat does not follow links, so a link in this place fails the directory test below. Mode
    // 0700 keeps other users out of a folder made here.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    } else if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        // Someone else's file or link in our place: use no folder rather than theirs.
        return {};
    }
    return folder;
}

QString MakeTempFileName(const QString &aExtension)
{
    const QString folder = KytTempFolder();
    if (folder.isEmpty())
        return {};
    // Opening replaces the XXXXXX with a unique ending and creates the file, which reserves the
    // name. Removal is switched off so that the file outlives this object.
    QTemporaryFile f(folder + QLatin1Char('/') + KYT_TEMP_PREFIX + QStringLiteral("XXXXXX"));
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    const QString name = f.fileName();
    f.close();
    if (aExtension.isEmpty())
        return name;
    QString ext = aExtension;
    if (!ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    const QString target = name + ext;
    // If the name with the extension is taken or the rename fails, the file keeps its first name,
    // so callers cannot count on the extension.
    if (!QFile::exists(target) && QFile::rename(name, target))
        return target;
    return name;
}

TTemporaryFileStream::TTemporaryFileStream(const QString &aFileName) : FFileName(aFileName), FFile(aFileName)
{
    // A failure does not raise here; CreateTemporaryFileStream asks IsOpen afterwards.
    FFile.open(QIODevice::ReadWrite);
}

TTemporaryFileStream::~TTemporaryFileStream()
{
    // The stream owns its file on disk: destroying the object deletes it.
    FFile.close();
    if (QFileInfo::exists(FFileName))
        QFile::remove(FFileName);
}

Int64 TTemporaryFileStream::Read(void *aBuffer, Int64 aCount)
{
    const qint64 n = FFile.read(static_cast<char *>(aBuffer), aCount);
    // An error is reported as 0 bytes, so a caller cannot tell it from the end of the file.
    return n < 0 ? 0 : n;
}

Int64 TTemporaryFileStream::Write(const void *aBuffer, Int64 aCount)
{
    const qint64 n = FFile.write(static_cast<const char *>(aBuffer), aCount);
    return n < 0 ? 0 : n;
}

Int64 TTemporaryFileStream::Seek(Int64 aOffset, TSeekOrigin aOrigin)
{
    // With any other origin the offset counts from the start. In a file of 100 bytes, -10 from the
    // end gives 90. The position returned is read back from the file, so a refused seek shows.
    Int64 pos = aOffset;
    if (aOrigin == TSeekOrigin::soCurrent)
        pos += FFile.pos();
    else if (aOrigin == TSeekOrigin::soEnd)
        pos += FFile.size();
    FFile.seek(pos);
    return FFile.pos();
}

TTemporaryFiles::~TTemporaryFiles()
{
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Files.empty())
        return;
    // Clearing destroys the streams and with them their files; the emptied list is stored after
    // that.
    Files.clear();
    WriteStoredList(Files);
}

TTemporaryFileStream *CreateTemporaryFileStream(const QString &aExtension)
{
    // Asked for first, so that missing services raise before a file has been created.
    TTemporaryFiles &list = TSDKUIServices::Required().TemporaryFiles;
    const QString name = MakeTempFileName(aExtension);
    if (name.isEmpty())
        return nullptr;
    auto stream = std::make_unique<TTemporaryFileStream>(name);
    if (!stream->IsOpen())
        return nullptr; // the destructor deletes the file
    std::lock_guard<std::recursive_mutex> g(list.Lock);
    // The list owns the stream. The caller's pointer is valid until the stream is freed singly,
    // all are freed or the services end.
    TTemporaryFileStream *raw = stream.get();
    list.Files.push_back(std::move(stream));
    // Stored at once, so that a run that ends abruptly leaves the name for CleanupTemporaryFiles.
    WriteStoredList(list.Files);
    return raw;
}

bool FreeTemporaryFileStream(TTemporaryFileStream *aStream)
{
    TSDKUIServices *services = TSDKUIServices::Current();
    if (!services)
        return false;
    TTemporaryFiles &list = services->TemporaryFiles;
    std::lock_guard<std::recursive_mutex> g(list.Lock);
    // The pointer is only compared, so null or an unknown one gives false. Erasing deletes the
    // file and invalidates the iterator, hence the immediate return.
    for (auto it = list.Files.begin(); it != list.Files.end(); ++it)
        if (it->get() == aStream) {
            list.Files.erase(it);
            WriteStoredList(list.Files);
            return true;
        }
    return false;
}

void CleanupTemporaryFiles()
{
    // Belongs before the first stream of a run: it deletes the files on the stored list, including
    // those of streams still open, and then overwrites that list.
    std::lock_guard<std::recursive_mutex> g(TSDKUIServices::Required().TemporaryFiles.Lock);
    QString kept;
    try {
        TIniFile ini(GetIniFileName());
        const QStringList paths =
            ini.ReadString(QStringLiteral("Main"), QStringLiteral("tempfiles"), QString()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (const QString &path : paths) {
            if (!IsOwnTempFile(path)) {
                // Not a file of ours: it is never deleted, and drops off the list.
                if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                    Log(QStringLiteral("tempfiles: not ours, left alone: ") + Quoted(path));
                continue;
            }
            // A file that could not be deleted stays listed for the next attempt.
            if (!QFile::remove(path) && QFileInfo::exists(path))
                kept += path + QLatin1Char('|');
        }
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("tempfiles"), kept);
    } catch (...) {
        LogException(QStringLiteral("tempfiles"), std::current_exception());
    }
}

void FreeAllTemporaryFiles()
{
    TSDKUIServices *services = TSDKUIServices::Current();
    if (!services)
        return;
    TTemporaryFiles &list = services->TemporaryFiles;
    std::lock_guard<std::recursive_mutex> g(list.Lock);
    // Deletes the files on disk as well; pointers handed out by CreateTemporaryFileStream are
    // invalid from here on.
    list.Files.clear();
    WriteStoredList(list.Files);
}
