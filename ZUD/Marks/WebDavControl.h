#pragma once
// The shared folders over WebDAV, inside the main window: one folder of the organisation's
// WebDAV share as a column of buttons (the folder itself as "..", then its folders and
// files), a click lists a folder or downloads and opens a file, and a file dropped onto
// the view is uploaded into the folder shown.
//
// Links: "webdav:" + options + "?" + address, options "force" (create the folder and the
// ones above it when missing) and "select" (list the folder that holds the address and
// select its entry); a plain http(s) address lists that folder.
//
// Every request runs on the application queue "ONEThread:", one task kind at most queued per
// view; the worker reports back on the main thread (busy, error, a new listing).
//
// The view never leaves the share: every address is taken in its canonical form (decoded
// once, dot segments resolved, DavCanonicalUri) and a request goes out only at or below the
// root; redirects are answers, not followed; a listing shows only the folder's own entries.
// Clicks are the view's alone: no address goes to the desktop, only downloaded files.
#include "SDK/OneQueue.h"
#include "SDK/RichView/RFControl.h"
#include "ZUD/Marks/Data/DavCollection.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TIPMFilesAndUrlsCOMDrop;
class TMyDropTarget;
class TWinHTTP;
class TStream;

constexpr UINT WMU_NEED_HARD_RELOAD = WM_USER + 3357;
constexpr UINT WMU_DAV_BUSY = WM_USER + 3361;
constexpr UINT WMU_DAV_ERROR = WM_USER + 3366;
// The link id of ".." below the root.
constexpr Integer DAV_LINK_UP = -44;
// The link id of "Отменить" on the line that says the view waits for the server.
constexpr Integer DAV_LINK_CANCEL = -45;

// The error texts of the view.
extern const QString DAV_NO_ACCESS_TEXT;   // "Не удалось получить доступ к папке "
extern const QString DAV_NO_DOWNLOAD_TEXT; // "Не удалось загрузить файл "
extern const QString DAV_NO_SETTINGS_TEXT; // "Ошибка в настройках webDav"
extern const QString DAV_BAD_LINK_TEXT;    // "Неизвестный формат ссылки "
extern const QString DAV_WAITING_TEXT;     // "Ожидание ответа сервера... "
extern const QString DAV_EMPTY_FOLDER_TEXT; // "Папка пуста"
extern const QString DAV_CANCEL_TEXT;      // "Отменить"

// The largest listing answer read (a server cannot make the client hold more).
constexpr qint64 DAV_MAX_LISTING_BYTES = 64 * 1024 * 1024;

// A name free in aFolder for a download of aName: aName itself, else stem + "[i]" + "." +
// rest for the first free i (the name split at its first "."; rest "tmp" when empty).
QString DavFreeLocalName(const QString &aFolder, const QString &aName);

class TRFWebDavControl : public TRFControl
{
public:
    explicit TRFWebDavControl(TComponent *aOwner);
    ~TRFWebDavControl() override;

    // The drop target for files (once); the main window calls it after making the view.
    void initExternalDropDown();
    const QString &StartUrl() const { return FStartUrl; }
    // Opens the link at once when the view is visible, else when it becomes visible.
    void SetStartUrl(const QString &aValue);
    void openLocalUrl(const QString &aUri);
    // The link last opened.
    const QString &LastLink() const { return FLastLink; }
    // Rebuilds the items from the listing.
    void reload();
    // What a drop of files does (the drop target's handler; a file, not a folder).
    void DropFiles(const QStringList &aFiles);

    TDavCollection *DavCollect() const { return FDavCollect.get(); }
    const TPathObject &CurrPathObj() const { return FCurrPathObj; }
    const TPathObject &RootPathObj() const { return FRootPathObj; }
    // The entry's button, nullptr when none.
    TRFItem *EntryButton(const QString &aCaption) const;
    TIPMFilesAndUrlsCOMDrop *DropTarget() const { return FDragDropFiles; }
    // The display path of each listing ("./pub/a/"), also shown above the entries.
    TEvent<const QString &> OnPathCaption;
    // A transfer that moves nothing for this long fails (30 s unless a test sets less).
    void SetStallSeconds(long aSeconds);
    // The largest listing answer read (DAV_MAX_LISTING_BYTES unless a test sets less).
    void SetListingLimit(qint64 aBytes) { FListingLimit = aBytes; }
    // While a request runs, the line of the folder's place (the first line) says the view
    // waits, with "Отменить"; these are its items (nullptr when none).
    TRFItem *WaitingLine() const;
    TRFItem *CancelLink() const;
    // Where downloads go (the program's private temporary folder unless a test sets one).
    QString DownloadFolder;

protected:
    void DoLinkClick(TRFItem *aItem) override;
    void WndProc(TMessage &aMessage) override;

private:
    // The queue's tasks.
    void TaskList();
    void TaskForceAndList();
    void TaskOpenFile();
    void TaskUpload();
    void Queue(void (TRFWebDavControl::*aTask)());
    bool ListFolder(const QString &aUrl);
    bool EnsureFolder(QString &aUrl);
    // aProbe: a request that asks whether something is there, whose 404 is an answer (no
    // failure to log).
    bool DoRequest(const QString &aMethod, const QString &aUrl, TStream *aBody, TStream *aRcv, const QStringList &aHeaders,
                   bool aProbe = false);
    // The error text with its detail line, shown on the main thread.
    void PostError(const QString &aText);
    void PostBusy(bool aBusy);
    // The access error for an address outside the share (or one servers read differently),
    // for which no request was made.
    void PostOutsideError(const QString &aUrl);
    // A task begins: the cancel asked for a task before it is forgotten.
    void BeginTask();
    void ShowWaitingLine();
    void HardReload(TDavCollection *aCollection, LRESULT &aResult);
    void OpenDownloaded(const QString &aFile);
    void ShowOnlyText(const QString &aText);
    bool TakeRoot();
    void OnDragOver(TMyDropTarget *aSender, TPoint aPt, bool &aAccept);
    void OnDropFiles(TComponent *aSender, const QStringList &aFiles, TPoint aPt, bool aLocal, const QString &aCaption);

    QString FLastError;
    std::unique_ptr<TWinHTTP> FWinHttp;
    QString FLogin, FPasswd;
    QString FLocalProtocol;
    TPathObject FRootPathObj;
    TPathObject FCurrPathObj;
    std::unique_ptr<TDavCollection> FDavCollect;
    QString FStartUrl;
    QString FLastLink;
    TIPMFilesAndUrlsCOMDrop *FDragDropFiles = nullptr;
    // The request fields, the root and the folder shown: written on the main thread, read
    // by the tasks, always under the lock.
    std::mutex FRequestLock;
    QString FFileNameToOpen;
    QString FFileNameToPut;
    QString FForceDir;
    QString FOpenDir;
    QString FSelectName;
    std::atomic<bool> FStopping{false};
    // The user cancelled the running task: its requests end, no error is shown for it.
    std::atomic<bool> FCancelWanted{false};
    std::atomic<qint64> FListingLimit{DAV_MAX_LISTING_BYTES};
    Integer FTextStyle = -1;
    bool FBusyShown = false;
    TLifetime FLifetime;
    TQueueTaskGuard FTaskGuard; // last: closed first
};
