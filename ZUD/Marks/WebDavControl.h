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
// The requests are the share's (TDavShare, ZUD/Marks/Data/DavShare.h): the view asks it and
// shows its answers (busy, error, a new listing, a file downloaded), on the main thread.
// Clicks are the view's alone: no address goes to the desktop, only downloaded files.
#include "SDK/RichView/RFControl.h"
#include "ZUD/Marks/Data/DavCollection.h"
#include "ZUD/Marks/Data/DavShare.h"
#include "platform/Events.h"
#include "platform/MainThread.h"

#include <QString>
#include <QStringList>

#include <memory>

class TIPMFilesAndUrlsCOMDrop;
class TMyDropTarget;
// The link id of ".." below the root.
constexpr Integer DAV_LINK_UP = -44;
// The link id of "Отменить" on the line that says the view waits for the server.
constexpr Integer DAV_LINK_CANCEL = -45;

// The error texts of the view (those of the requests are in DavShare.h).
extern const QString DAV_NO_SETTINGS_TEXT; // "Ошибка в настройках webDav"
extern const QString DAV_BAD_LINK_TEXT;    // "Неизвестный формат ссылки "
extern const QString DAV_WAITING_TEXT;     // "Ожидание ответа сервера... "
extern const QString DAV_EMPTY_FOLDER_TEXT; // "Папка пуста"
extern const QString DAV_CANCEL_TEXT;      // "Отменить"
// The line under a listing cut at DAV_MAX_LISTED entries: "Показаны первые %1 элементов
// папки, не показано ещё: %2".
extern const QString DAV_MORE_TEXT;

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
    // Shows a listing (the share's answer; moved out of aListing).
    void ShowListing(std::unique_ptr<TDavCollection> &aListing);
    // What a drop of files does (the drop target's handler; a file, not a folder).
    void DropFiles(const QStringList &aFiles);

    TDavCollection *DavCollect() const { return FDavCollect.get(); }
    // The entry's button, nullptr when none.
    TRFItem *EntryButton(const QString &aCaption) const;
    TIPMFilesAndUrlsCOMDrop *DropTarget() const { return FDragDropFiles; }
    // The display path of each listing ("./pub/a/"), also shown above the entries.
    TEvent<const QString &> OnPathCaption;
    // A transfer that moves nothing for this long fails (30 s unless a test sets less).
    void SetStallSeconds(long aSeconds);
    // The largest listing answer read (DAV_MAX_LISTING_BYTES unless a test sets less).
    void SetListingLimit(qint64 aBytes);
    // While a request runs, the line of the folder's place (the first line) says the view
    // waits, with "Отменить"; these are its items (nullptr when none).
    TRFItem *WaitingLine() const;
    TRFItem *CancelLink() const;
    // The line under a listing that holds more entries than it shows (nullptr when none).
    TRFItem *MoreLine() const;
    // Where downloads go (the program's private temporary folder unless a test sets one).
    QString DownloadFolder;

protected:
    void DoLinkClick(TRFItem *aItem) override;
    void WndProc(TMessage &aMessage) override;

private:
    // The share's answers.
    void ShowBusy(bool aBusy);
    void ShowError(const QString &aText);
    void ShowWaitingLine();
    void OpenDownloaded(const QString &aFile);
    void ShowOnlyText(const QString &aText);
    void OnDragOver(TMyDropTarget *aSender, TPoint aPt, bool &aAccept);
    void OnDropFiles(TComponent *aSender, const QStringList &aFiles, TPoint aPt, bool aLocal, const QString &aCaption);

    std::unique_ptr<TDavCollection> FDavCollect;
    QString FStartUrl;
    QString FLastLink;
    TIPMFilesAndUrlsCOMDrop *FDragDropFiles = nullptr;
    Integer FTextStyle = -1;
    bool FBusyShown = false;
    TLifetime FLifetime;
    // Last: its requests end, and its answers stop, before the view's display goes.
    std::unique_ptr<TDavShare> FShare;
};
