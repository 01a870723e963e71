#pragma once
// The requests of the shared folders over WebDAV: one folder of the organisation's share
// listed, a file downloaded into a local folder, a file uploaded into the folder listed,
// a folder created with the ones above it. The view that shows them asks and hears the
// answers through the events below; it keeps only the display.
//
// Every request runs on the application queue "ONEThread:", one task kind at most queued per
// share; the answers come back on the main thread (busy, error, a new listing, a file
// downloaded), guarded by this object's life.
//
// The requests never leave the share: every address is taken in its canonical form (decoded
// once, dot segments resolved, DavCanonicalUri) and a request goes out only at or below the
// root; redirects are answers, not followed; a listing holds only the folder's own entries.
#include "SDK/OneQueue.h"
#include "ZUD/Marks/Data/DavCollection.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class TWinHTTP;
class TStream;

// The error texts of the requests.
extern const QString DAV_NO_ACCESS_TEXT;   // "Не удалось получить доступ к папке "
extern const QString DAV_NO_DOWNLOAD_TEXT; // "Не удалось загрузить файл "

// The largest listing answer read (a server cannot make the client hold more).
constexpr qint64 DAV_MAX_LISTING_BYTES = 64 * 1024 * 1024;

// aText in double quotes, as the messages name a file or a folder.
QString DavQuoted(const QString &aText);

// A name free in aFolder for a download of aName: aName itself, else stem + "[i]" + "." +
// rest for the first free i (the name split at its first "."; rest "tmp" when empty).
QString DavFreeLocalName(const QString &aFolder, const QString &aName);

class TDavShare
{
public:
    TDavShare();
    // A running request ends at once; its answers are dropped.
    ~TDavShare();
    TDavShare(const TDavShare &) = delete;
    TDavShare &operator=(const TDavShare &) = delete;

    // Takes the share's root and credentials from the public folders' settings; false when
    // there is none.
    bool TakeRoot();
    // Lists the folder at aAddress; aForce creates it and the ones above it first when
    // missing; aSelect lists the folder that holds it and selects its entry. An address
    // outside the share (or on another host) is refused with an error, nothing asked.
    void OpenAddress(const QString &aAddress, bool aForce, bool aSelect);
    // Lists the folder above the one listed, its entry selected.
    void OpenParent();
    // An entry of the listing: a folder is listed, a file downloaded into aDownloadFolder
    // (OnDownloaded). An address outside the share is not followed (false).
    bool OpenEntry(const QString &aUri, bool aFolder, const QString &aDownloadFolder);
    // Uploads the file aPath into the folder listed, then lists it with the file selected.
    void Upload(const QString &aPath);
    // The running request ends at once; what is queued after it still runs. No error is
    // reported for it.
    void Cancel();

    // The root of the share and the folder of the last listing handed over.
    TPathObject Root() const;
    TPathObject Current() const;
    // The entry the next listing selects ("" for none); SelectDone once it is selected.
    QString SelectName() const;
    void SelectDone();

    // A transfer that moves nothing for this long fails (30 s unless a test sets less).
    void SetStallSeconds(long aSeconds);
    // The largest listing answer read (DAV_MAX_LISTING_BYTES unless a test sets less).
    void SetListingLimit(qint64 aBytes) { FListingLimit = aBytes; }

    // The answers, on the main thread. A request runs (true) or ended (false).
    TEvent<bool> OnBusy;
    // The text of a failure with its detail line.
    TEvent<const QString &> OnError;
    // A folder's listing: the handler takes it (moves it out); the task waits for it.
    TEvent<std::unique_ptr<TDavCollection> &> OnListing;
    // A file downloaded, complete, under its free local name.
    TEvent<const QString &> OnDownloaded;

private:
    // The queue's tasks.
    void TaskList();
    void TaskForceAndList();
    void TaskOpenFile();
    void TaskUpload();
    void Queue(void (TDavShare::*aTask)());
    bool ListFolder(const QString &aUrl);
    bool EnsureFolder(QString &aUrl);
    // aProbe: a request that asks whether something is there, whose 404 is an answer (no
    // failure to log).
    bool DoRequest(const QString &aMethod, const QString &aUrl, TStream *aBody, TStream *aRcv, const QStringList &aHeaders,
                   bool aProbe = false);
    // The error text with its detail line from the last answer, reported on the main thread.
    void PostError(const QString &aText);
    // A text reported as it stands.
    void PostErrorText(const QString &aText);
    void PostBusy(bool aBusy);
    // The access error for an address outside the share (or one servers read differently),
    // for which no request was made.
    void PostOutsideError(const QString &aUrl);
    // A task begins: the cancel asked for a task before it is forgotten.
    void BeginTask();
    // Hands the listing to the main thread and waits until it is taken.
    void HandOver(std::unique_ptr<TDavCollection> aListing);

    std::unique_ptr<TWinHTTP> FWinHttp;
    // The request fields, the root and the folder listed: written on the main thread, read
    // by the tasks, always under the lock.
    mutable std::mutex FRequestLock;
    QString FLogin, FPasswd;
    TPathObject FRootPathObj;
    TPathObject FCurrPathObj;
    QString FFileNameToOpen;
    QString FDownloadFolder;
    QString FFileNameToPut;
    QString FForceDir;
    QString FOpenDir;
    QString FSelectName;
    // The error to report, taken by the main thread.
    QString FLastError;
    std::atomic<bool> FStopping{false};
    // The user cancelled the running task: its requests end, no error is shown for it.
    std::atomic<bool> FCancelWanted{false};
    std::atomic<qint64> FListingLimit{DAV_MAX_LISTING_BYTES};
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard; // last: closed first
};
