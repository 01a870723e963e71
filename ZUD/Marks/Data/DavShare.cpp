/*
 * Carries out the WebDAV requests of a share and reports their results on the main thread. A
 * public call stores what it wants in the request fields under FRequestLock and queues a task; the
 * task takes the field, builds an address and sends it through DoRequest, the one way out to the
 * server. Results come back through the Post functions and HandOver, which raise the events.
 * TakeRoot has to succeed first, because it sets the root that addresses are checked against and
 * the credentials sent with them. The last answer held by FWinHttp is shared by the steps of a
 * task: after a failure its code decides what follows and what the user is told.
 */
#include "ZUD/Marks/Data/DavShare.h"

#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <utility>

// The blank at the end belongs to the text: callers append the quoted name directly.
const QString DAV_NO_ACCESS_TEXT = QStringLiteral("Не удалось получить доступ к папке ");
const QString DAV_NO_DOWNLOAD_TEXT = QStringLiteral("Не удалось загрузить файл ");

namespace {

constexpr long kDavStallSeconds = 30;
// How much of a failed answer goes to the log.
constexpr qsizetype kDavLoggedBody = 4096;
// "64 Мб", "200 Кб": the units as every size of the program writes them.
QString DavSizeText(qint64 aBytes)
{
    // Whole units, rounded down: 1572864 bytes give "1 Мб", and 500 bytes give "0 Кб".
    return aBytes >= 1024 * 1024 ? QString::number(aBytes / (1024 * 1024)) + QStringLiteral(" Мб")
                                 : QString::number(aBytes / 1024) + QStringLiteral(" Кб");
}

// A file as a stream, for a download written to disk and an upload read from it.
class TDavFileStream : public TStream
{
public:
    // Only a reference is kept, so the file must be open already and must outlive the stream.
    explicit TDavFileStream(QFileDevice &aFile) : FFile(aFile) {}
    Int64 Read(void *aBuffer, Int64 aCount) override { return FFile.read(static_cast<char *>(aBuffer), aCount); }
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        return FFile.write(static_cast<const char *>(aBuffer), aCount);
    }
    Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) override
    {
        // An origin that is neither the beginning nor the current position counts from the end:
        // offset -10 in a file of 100 bytes goes to 90. A failed seek answers -1.
        const Int64 base = aOrigin == TSeekOrigin::soBeginning ? 0 : aOrigin == TSeekOrigin::soCurrent ? FFile.pos() : FFile.size();
        return FFile.seek(base + aOffset) ? FFile.pos() : -1;
    }
    Int64 Size() override { return FFile.size(); }
    void SetSize(Int64 aSize) override { FFile.resize(aSize); }

private:
    QFileDevice &FFile;
};

// An answer in memory that takes at most a given number of bytes (a longer one fails).
class TDavAnswerStream : public TStream
{
public:
    explicit TDavAnswerStream(qint64 aLimit) : FLimit(aLimit) {}
    Int64 Read(void *, Int64) override { return 0; }
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        // The check comes before the copy, so the piece that would cross the limit is refused
        // whole: with 4000 bytes held and a limit of 4096, a piece of 200 is not taken and the
        // 4000 stay. The 0 returned, fewer bytes than offered, signals the refusal to the writer.
        if (FBytes.size() + aCount > FLimit) {
            FOverflowed = true;
            return 0;
        }
        FBytes.append(static_cast<const char *>(aBuffer), static_cast<qsizetype>(aCount));
        return aCount;
    }
    // More came than the limit: the answer was cut.
    bool Overflowed() const { return FOverflowed; }
    Int64 Seek(Int64, TSeekOrigin) override { return FBytes.size(); }
    Int64 Size() override { return FBytes.size(); }
    void SetSize(Int64 aSize) override { FBytes.resize(static_cast<qsizetype>(std::min<Int64>(aSize, FLimit))); }
    const QByteArray &Bytes() const { return FBytes; }

private:
    qint64 FLimit;
    QByteArray FBytes;
    bool FOverflowed = false;
};

// A listing read as it arrives, never held whole: the pieces go to the listing's reader,
// and at most a given number of bytes are taken (a longer answer fails).
class TDavListingStream : public TStream
{
public:
    TDavListingStream(TDavCollection &aListing, qint64 aLimit) : FListing(aListing), FLimit(aLimit) {}
    Int64 Read(void *, Int64) override { return 0; }
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        // FSize counts the bytes passed on to the listing, since nothing is stored here to
        // measure. A refused piece never reaches the reader, which then holds an incomplete
        // document.
        if (FSize + aCount > FLimit) {
            FOverflowed = true;
            return 0;
        }
        FListing.LoadPiece(static_cast<const char *>(aBuffer), static_cast<qsizetype>(aCount));
        FSize += aCount;
        return aCount;
    }
    // More came than the limit: the answer was cut.
    bool Overflowed() const { return FOverflowed; }
    Int64 Seek(Int64, TSeekOrigin) override { return FSize; }
    Int64 Size() override { return FSize; }
    // Does nothing: pieces already given to the listing's reader cannot be taken back.
    void SetSize(Int64) override {}

private:
    TDavCollection &FListing;
    qint64 FLimit;
    qint64 FSize = 0;
    bool FOverflowed = false;
};

// Header lines that may carry a secret are never logged.
QString DavLoggableHeaders(const QStringList &aHeaders)
{
    QString out;
    for (const QString &line : aHeaders) {
        // The name is what stands before the first ":", compared in lower case and by part, so
        // "Proxy-Authorization" and "Set-Cookie" are left out as well.
        const QString name = line.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        if (name.contains(QLatin1String("authorization")) || name.contains(QLatin1String("cookie")))
            continue;
        out += line + QLatin1String("\r\n");
    }
    return out;
}

} // namespace

QString DavQuoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}


QString DavFreeLocalName(const QString &aFolder, const QString &aName)
{
    if (!QFileInfo::exists(aFolder + QLatin1Char('/') + aName))
        return aName;
    // The first dot splits the name, so "map.tar.gz" becomes "map[0].tar.gz" and keeps its whole
    // extension; "readme" has none and becomes "readme[0].tmp".
    const qsizetype dot = aName.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? aName : aName.left(dot);
    QString rest = dot < 0 ? QString() : aName.mid(dot + 1);
    if (rest.isEmpty())
        rest = QStringLiteral("tmp");
    for (int i = 0; i <= 1000000; ++i) {
        const QString name = stem + QLatin1Char('[') + QString::number(i) + QLatin1String("].") + rest;
        if (!QFileInfo::exists(aFolder + QLatin1Char('/') + name))
            return name;
    }
    // Every number was taken. The empty name tells the caller there is nothing to rename to.
    return QString();
}


TDavShare::TDavShare() : FWinHttp(std::make_unique<TWinHTTP>())
{
    FWinHttp->FSafeCredentials = true;
    // A redirect is the server's answer, never followed: it could lead out of the share.
    FWinHttp->FOptions |= WinHTTPOpt(whoNoRedirects);
    FWinHttp->FStallTimeoutSec = kDavStallSeconds;
    FWinHttp->SetStopToken(&FStopping);
}

// The order matters: the stop flag is raised and the lifetime closed before the tasks are, so a
// task still running finds its request stopping and its posts addressed to a closed lifetime, not
// to handlers of an object going away.
TDavShare::~TDavShare()
{
    FStopping = true;
    FLifetime.Close();
    FWinHttp->Disconnect();
    FTaskGuard.Close();
}

void TDavShare::SetStallSeconds(long aSeconds)
{
    FWinHttp->FStallTimeoutSec = aSeconds;
}

// A task carries no arguments, so the caller must fill the request field before calling this. A
// newer request of the same kind overwrites one that no task has taken yet.
void TDavShare::Queue(void (TDavShare::*aTask)())
{
    AddOneQueueTask(FTaskGuard.Task(this, aTask));
}

// Returns a copy, here and in the getters below: a reference would be read after the lock is
// released, while another thread may be changing the field.
TPathObject TDavShare::Root() const
{
    std::lock_guard<std::mutex> g(FRequestLock);
    return FRootPathObj;
}

TPathObject TDavShare::Current() const
{
    std::lock_guard<std::mutex> g(FRequestLock);
    return FCurrPathObj;
}

QString TDavShare::SelectName() const
{
    std::lock_guard<std::mutex> g(FRequestLock);
    return FSelectName;
}

// Listing a folder does not clear the name, so without this call later listings would be asked to
// select it too.
void TDavShare::SelectDone()
{
    std::lock_guard<std::mutex> g(FRequestLock);
    FSelectName.clear();
}


bool TDavShare::DoRequest(const QString &aMethod, const QString &aUrl, TStream *aBody, TStream *aRcv,
                                 const QStringList &aHeaders, bool aProbe)
{
    // A task may send several requests; once the user has cancelled, the remaining ones end here
    // without reaching the server.
    if (FCancelWanted)
        return false;
    // Takes the answer when the caller wants none, so that the server's explanation of a failure
    // can still be logged.
    TDavAnswerStream own(kDavLoggedBody);
    TStream *target = aRcv ? aRcv : &own;
    QString login, passwd;
    TPathObject root;
    {
        // Root and credentials are copied together and the lock is released before the transfer,
        // so the main thread never waits for the network to store a request.
        std::lock_guard<std::mutex> g(FRequestLock);
        login = FLogin;
        passwd = FPasswd;
        root = FRootPathObj;
    }
    // The last guard of the share: every request goes out in the one form (no dot segment
    // for the library or the server to resolve) and only at or below the root.
    const QString url = DavCanonicalUri(aUrl);
    if (url.isEmpty() || !TPathObject(url).isAtOrBelow(root)) {
        Log(QStringLiteral("DAV request outside the share refused: ") + aMethod + QLatin1Char(' ') + aUrl);
        return false;
    }
    if (aBody)
        FWinHttp->UserRequest().initStream(aMethod, aHeaders, aBody);
    else
        FWinHttp->UserRequest().init(aMethod, aHeaders, nullptr);
    FWinHttp->setCustomUserInfo(login, passwd);
    int error = 0;
    // Success needs both a transfer without error and a 2xx code. 207, the usual answer to
    // PROPFIND, passes; a redirect such as 302 counts as a failure because it is not followed.
    const bool ok = FWinHttp->Get(url, target, error) && error == 0 && FWinHttp->ResponseCode() >= 200 &&
                    FWinHttp->ResponseCode() <= 299;
    // Cleared here while aBody, a local object of the caller, still exists.
    FWinHttp->UserRequest().Clear();
    if (!ok && aProbe && FWinHttp->ResponseCode() == 404) {
        Log(QStringLiteral("DAV not there yet: ") + aUrl);
    } else if (!ok) {
        QString received;
        // Only a short answer held in memory is logged as text; for a download or a listing the
        // log gets just the size.
        if (auto *answer = dynamic_cast<TDavAnswerStream *>(target); answer && answer->Size() <= kDavLoggedBody)
            received = QString::fromUtf8(answer->Bytes());
        else
            received = QStringLiteral("{size=") + QString::number(target->Size()) + QLatin1Char('}');
        Log(QStringLiteral("===FAILED ") + aMethod + QLatin1Char(' ') + aUrl + QStringLiteral(": Headers:\r\n") +
            DavLoggableHeaders(FWinHttp->Headers()) + QStringLiteral(">RCVDATA:") + received);
    }
    return ok;
}

void TDavShare::PostError(const QString &aText)
{
    // The user ended the request himself: nothing went wrong to tell him about.
    if (FCancelWanted) {
        Log(QStringLiteral("DAV request cancelled by the user: ") + aText);
        return;
    }
    // Describes the last answer of FWinHttp, so it must be called before another request is made.
    // From 300 up the server's code is shown; below that the transfer itself failed, and an empty
    // error text is told as a missing connection.
    const int code = FWinHttp->ResponseCode();
    const QString error = FWinHttp->ErrorText();
    QString detail;
    if (code >= 300)
        detail = QStringLiteral("Ошибка ") + QString::number(code) + QLatin1Char(' ') + error;
    else
        detail = error.isEmpty() ? QStringLiteral("Отсутствует соединение с сервером. ") : QStringLiteral("Ошибка - ") + error;
    PostErrorText(aText + QStringLiteral("\r\n") + detail);
}

// Errors reported before the main thread takes them are told once, the last one: a walk
// up from a folder gone shows one message, not one per level.
void TDavShare::PostErrorText(const QString &aText)
{
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        FLastError = aText;
    }
    RunOnMain(FLifetime, [this] {
        QString text;
        {
            std::lock_guard<std::mutex> g(FRequestLock);
            // The swap empties the field, so of three errors posted before the main thread runs,
            // the first call shows the last text and the other two find nothing.
            text.swap(FLastError);
        }
        // Called outside the lock: a handler may call back into this object, whose methods take
        // the same non-recursive mutex.
        if (!text.isEmpty())
            OnError(text);
    });
}

void TDavShare::PostBusy(bool aBusy)
{
    RunOnMain(FLifetime, [this, aBusy] { OnBusy(aBusy); });
}

void TDavShare::PostOutsideError(const QString &aUrl)
{
    PostErrorText(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(aUrl)) + QStringLiteral("\r\nОшибка - папка лежит вне общих файлов"));
}

void TDavShare::HandOver(std::unique_ptr<TDavCollection> aListing)
{
    // The call is synchronous, so capturing the local pointer by reference is sound: the task
    // stays here until the handler has run. A listing the handler leaves in place is destroyed
    // with aListing.
    RunOnMainSync(FLifetime, [this, &aListing] {
        {
            std::lock_guard<std::mutex> g(FRequestLock);
            // Set before the event, so that a handler asking for Current or calling OpenParent
            // already gets the new folder.
            FCurrPathObj = aListing->CurrentPathObj();
        }
        OnListing(aListing);
    });
}

// Called only once a task has found a request to run. Each task that calls it must end with
// PostBusy(false), on failure too, or the view stays busy.
void TDavShare::BeginTask()
{
    FCancelWanted = false;
    PostBusy(true);
}

// Lists the folder at aUrl or, when the server answers 404, the nearest folder above it that can
// be listed. True once a listing has been handed over, even if it is that of a folder higher up.
bool TDavShare::ListFolder(const QString &aUrl)
{
    TPathObject root;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        root = FRootPathObj;
    }
    QString url = DavCanonicalUri(aUrl);
    bool first = true;
    for (;;) {
        TPathObject path(url);
        // A listing never leaves the share (the credentials are the share's).
        if (url.isEmpty() || !path.isAtOrBelow(root))
            url = root.getSelfUri(root), path.SetUri(url);
        QElapsedTimer timer;
        timer.start();
        // A fresh listing for each round, so nothing read from a failed answer mixes with the next
        // one.
        auto listing = std::make_unique<TDavCollection>(root.Uri());
        listing->BeginLoad(url);
        TDavListingStream answer(*listing, FListingLimit);
        const bool answered = DoRequest(QStringLiteral("PROPFIND"), url, nullptr, &answer, {QStringLiteral("Depth: 1")});
        // Checked before the general failure: the refused piece fails the request although the
        // server may have answered well, and PostError would then describe the wrong cause.
        if (!answered && answer.Overflowed() && !FCancelWanted) {
            PostErrorText(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(url)) + QStringLiteral("\r\nОшибка - список папки больше ") +
                          DavSizeText(FListingLimit) + QStringLiteral(" и не может быть показан"));
            return false;
        }
        // Ends the read begun above even when the request failed; the result counts only if it was
        // answered.
        const bool read = listing->EndLoad();
        if (answered) {
            if (!read) {
                Log(QStringLiteral("DAV listing not read: ") + listing->ReadError());
                PostErrorText(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(url)) +
                              QStringLiteral("\r\nОшибка - сервер прислал непонятный ответ"));
                return false;
            }
            Log(QStringLiteral("DAV XML_Loading ms=") + QString::number(timer.elapsed()) + QStringLiteral(", Count items= ") +
                QString::number(listing->GetCount()) + QStringLiteral(", not kept: ") + QString::number(listing->MoreCount()));
            if (listing->DroppedCount() > 0)
                Log(QStringLiteral("DAV listing: entries outside the folder not listed: ") + QString::number(listing->DroppedCount()));
            HandOver(std::move(listing));
            return true;
        }
        // Only the first failure is reported, so the message names the folder that was asked for
        // and not one met on the way up.
        if (first)
            PostError(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(url)));
        first = false;
        // A folder gone from the server: its nearest listable parent, finally the root.
        if (FWinHttp->ResponseCode() != 404 || FStopping || path.GetCount() <= root.GetCount())
            return false;
        // With a root of 2 items, a missing folder of 4 leads to its parent of 3; if that is
        // missing too, 2 is not above 2 and the root itself is next. Every round has fewer items,
        // so the loop ends at the root at the latest.
        url = path.hasParentDir(root) && path.GetCount() - 1 > root.GetCount() ? path.getParentDir(root) : root.getSelfUri(root);
    }
}

// Each task takes its request as it starts: one made while it runs, even for the same
// folder, stays for its own run.
void TDavShare::TaskList()
{
    QString dir;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        dir = std::exchange(FOpenDir, QString());
    }
    // Empty when a task already waiting took the request between its storing and its queueing;
    // this run then has nothing to do and shows no busy state.
    if (dir.isEmpty())
        return;
    BeginTask();
    ListFolder(dir);
    PostBusy(false);
}

// Makes sure the folder exists, creating the missing levels from the root down, because MKCOL does
// not create parents. On success after creating, aUrl is replaced by the rebuilt address, which
// ends with "/".
bool TDavShare::EnsureFolder(QString &aUrl)
{
    TPathObject root;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        root = FRootPathObj;
    }
    const TPathObject path(aUrl);
    if (!path.isAtOrBelow(root))
        return false;
    const QStringList depth0{QStringLiteral("Depth: 0")};
    if (DoRequest(QStringLiteral("PROPFIND"), aUrl, nullptr, nullptr, depth0, true))
        return true;
    // No HTTP answer at all, so trying to create folders would be pointless.
    if (FWinHttp->ResponseCode() < 100)
        return false;
    // The root is never created here. True lets the listing that follows make its own request and
    // report what is wrong.
    if (path.GetCount() == root.GetCount())
        return true;
    QString level = root.Domain();
    if (!level.endsWith(QLatin1Char('/')))
        level += QLatin1Char('/');
    // The root's own items only build up the address. With root "/a/b" and path "/a/b/c/d",
    // requests are made for "/a/b/c/" and then "/a/b/c/d/".
    for (Integer i = 0; i < path.GetCount(); ++i) {
        level += path.PathItems()[i] + QLatin1Char('/');
        if (i < root.GetCount())
            continue;
        // MKCOL is sent only when the probe fails, so levels that already exist are left alone.
        if (!DoRequest(QStringLiteral("PROPFIND"), level, nullptr, nullptr, depth0, true) &&
            !DoRequest(QStringLiteral("MKCOL"), level, nullptr, nullptr, {}))
            return false;
    }
    aUrl = level;
    return true;
}

void TDavShare::TaskForceAndList()
{
    QString dir;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        dir = std::exchange(FForceDir, QString());
    }
    if (dir.isEmpty())
        return;
    BeginTask();
    QString url = dir;
    if (EnsureFolder(url)) {
        ListFolder(url);
    } else {
        TPathObject root;
        {
            std::lock_guard<std::mutex> g(FRequestLock);
            root = FRootPathObj;
        }
        // PostError would take its detail from the last answer, which belongs to an earlier
        // request when the address was refused before any was sent.
        if (TPathObject(dir).isAtOrBelow(root))
            PostError(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(dir)));
        else
            PostOutsideError(dir); // no request was made
    }
    PostBusy(false);
}

void TDavShare::TaskOpenFile()
{
    QString url, folder;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        // The address and its target folder are read under one lock, so they belong to the same
        // request.
        url = std::exchange(FFileNameToOpen, QString());
        folder = FDownloadFolder;
    }
    if (url.isEmpty())
        return;
    // One harmless name in our own folder, whatever the server calls the file.
    QString name = SafePathComponent(DavPercentDecode(TPathObject(url).GetlastItem()));
    if (name.isEmpty())
        name = QStringLiteral("file");
    BeginTask();
    // Created in the target folder itself, so the final step is a rename within one folder. Until
    // auto-removal is switched off, every failure deletes the partial file.
    QTemporaryFile part(folder + QStringLiteral("/.kytdav-XXXXXX"));
    bool done = false;
    if (part.open()) {
        TDavFileStream stream(part);
        // The flush counts as part of the download: data still buffered may fail to reach the disk
        // after the last write has succeeded.
        if (DoRequest(QStringLiteral("GET"), url, nullptr, &stream, {}) && part.flush()) {
            part.close();
            // Renamed only when complete, never over an existing file.
            for (int attempt = 0; attempt < 100 && !done; ++attempt) {
                // Another program may take the name between this check and the rename.
                // QFile::rename does not overwrite, so it fails and the next round looks for a new
                // name.
                const QString free = DavFreeLocalName(folder, name);
                done = !free.isEmpty() && QFile::rename(part.fileName(), folder + QLatin1Char('/') + free);
                if (done) {
                    // The object still carries the temporary name; without this its destructor
                    // would try to remove a file by that name.
                    part.setAutoRemove(false);
                    const QString file = folder + QLatin1Char('/') + free;
                    // The path is captured by value, because the call may run after this task has
                    // ended.
                    RunOnMain(FLifetime, [this, file] { OnDownloaded(file); });
                }
            }
        }
    }
    if (!done)
        PostError(DAV_NO_DOWNLOAD_TEXT + DavQuoted(DavPercentDecode(url)));
    PostBusy(false);
}

void TDavShare::TaskUpload()
{
    QString path;
    TPathObject root, current;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        path = std::exchange(FFileNameToPut, QString());
        root = FRootPathObj;
        // Read when the task starts, so the file goes to the folder listed at that moment, which
        // may differ from the one shown when Upload was called.
        current = FCurrPathObj;
    }
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    // "+" is left as it is, matching the canonical form: "a b+c.txt" becomes "a%20b+c.txt".
    const QString url = current.getNewFileUri(root, QString::fromLatin1(QUrl::toPercentEncoding(name, "+")));
    BeginTask();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // No request has been made, so the detail comes from the file and not from the last server
        // answer.
        PostErrorText(QStringLiteral("Не удалось открыть файл ") + DavQuoted(path) + QStringLiteral("\r\nОшибка: ") +
                      file.errorString());
    } else {
        // Read from disk as it goes out: a large file is never held in memory.
        TDavFileStream body(file);
        if (DoRequest(QStringLiteral("PUT"), url, &body, nullptr, {QStringLiteral("Expect:")})) {
            {
                std::lock_guard<std::mutex> g(FRequestLock);
                // Kept unencoded, since captions are decoded. It is set under one lock with the
                // folder, so the listing that follows finds both.
                FSelectName = name;
                FOpenDir = current.getSelfUri(root);
            }
            Queue(&TDavShare::TaskList);
        } else {
            PostError(DAV_NO_DOWNLOAD_TEXT + DavQuoted(path));
        }
    }
    PostBusy(false);
}


// ---------------------------------------------------------------- requests (main thread)

bool TDavShare::TakeRoot()
{
    // The shared pointer keeps the settings alive while they are read, even if they are replaced
    // meanwhile.
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    if (!roots || !roots->WebDavInfo() || roots->WebDavInfo()->RootUri().isEmpty())
        return false;
    const TFileSysInfo &info = *roots->WebDavInfo();
    const QString root = DavCanonicalUri(info.RootUri());
    if (root.isEmpty())
        return false;
    // Root, login and password change under one lock, so DoRequest never pairs new credentials
    // with the old root. On the failures above, the earlier values stay.
    std::lock_guard<std::mutex> g(FRequestLock);
    FRootPathObj.SetUri(root);
    FLogin = info.Login;
    FPasswd = info.Pwd;
    return true;
}

void TDavShare::OpenAddress(const QString &aAddress, bool aForce, bool aSelect)
{
    const QString canonical = DavCanonicalUri(aAddress);
    if (canonical.isEmpty()) {
        PostOutsideError(aAddress);
        return;
    }
    // Only the host is checked in this method; whether the path lies at or below the root is
    // checked when the task runs.
    const TPathObject path(canonical);
    std::unique_lock<std::mutex> g(FRequestLock);
    // A link to another host names no folder of the share, and its path must not be taken on
    // the share's host: refused as a link outside the share is, with nothing asked of anyone.
    if (!path.isOnHostOf(FRootPathObj)) {
        // Released first, because PostOutsideError ends in PostErrorText, which takes the same
        // mutex.
        g.unlock();
        Log(QStringLiteral("DAVView a link to another host is refused: ") + aAddress);
        PostOutsideError(aAddress);
        return;
    }
    // aSelect wins over aForce: when both are set, nothing is created.
    if (aSelect) {
        FOpenDir = path.getParentDir(FRootPathObj);
        FSelectName = DavPercentDecode(path.GetlastItem());
    } else if (aForce) {
        FForceDir = path.getSelfUri(FRootPathObj);
    } else {
        FOpenDir = path.getSelfUri(FRootPathObj);
    }
    g.unlock();
    // The condition must match the branches above, or the queued task would find its own field
    // empty.
    Queue(aForce && !aSelect ? &TDavShare::TaskForceAndList : &TDavShare::TaskList);
}

void TDavShare::OpenParent()
{
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        // Decoded, because the listing's captions are decoded too and the name is meant to match
        // one of them.
        FSelectName = DavPercentDecode(FCurrPathObj.GetlastItem());
        FOpenDir = FCurrPathObj.getParentDir(FRootPathObj);
    }
    Queue(&TDavShare::TaskList);
}

bool TDavShare::OpenEntry(const QString &aUri, bool aFolder, const QString &aDownloadFolder)
{
    std::unique_lock<std::mutex> g(FRequestLock);
    // The entry is first rebuilt on the root's domain, so an href sent without a host becomes a
    // full address before it is checked.
    const QString url = DavCanonicalUri(TPathObject(aUri).getSelfUri(FRootPathObj));
    if (url.isEmpty() || !TPathObject(url).isAtOrBelow(FRootPathObj)) {
        g.unlock();
        Log(QStringLiteral("DAVView a link outside the share is not followed: ") + aUri);
        return false;
    }
    if (aFolder) {
        FOpenDir = url;
        g.unlock();
        Queue(&TDavShare::TaskList);
    } else {
        FFileNameToOpen = url;
        FDownloadFolder = aDownloadFolder;
        g.unlock();
        Queue(&TDavShare::TaskOpenFile);
    }
    return true;
}

void TDavShare::Upload(const QString &aPath)
{
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        // Nothing is checked here: an empty path makes the task return at once, and a file that
        // cannot be opened is reported by the task.
        FFileNameToPut = aPath;
    }
    Queue(&TDavShare::TaskUpload);
}

void TDavShare::Cancel()
{
    // The flag goes up before the transfer is ended; the other way round, the task could see the
    // failure first and report it as an error. It stays up until the next task begins.
    FCancelWanted = true;
    FWinHttp->cancelByUser();
}
