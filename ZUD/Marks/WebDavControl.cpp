/*
 * Shows a folder of a WebDAV share as a column of link buttons, opens its entries and uploads a
 * file dropped on it. Links go through openLocalUrl or DoLinkClick to the share object FShare,
 * which answers through events: ShowBusy, ShowError, ShowListing and OpenDownloaded. ShowListing
 * keeps the received collection in FDavCollect, and reload rebuilds the view from it; DropFiles
 * checks a dropped file against that same collection before uploading. Tags on the items tell the
 * special lines and the entry kinds apart. A start address set while the view is hidden waits in
 * FStartUrl until the view is shown.
 */
#include "ZUD/Marks/WebDavControl.h"

#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/ui/ShellUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <memory>
#include <utility>

const QString DAV_NO_SETTINGS_TEXT = QStringLiteral("Ошибка в настройках webDav");
const QString DAV_BAD_LINK_TEXT = QStringLiteral("Неизвестный формат ссылки ");
const QString DAV_WAITING_TEXT = QStringLiteral("Ожидание ответа сервера... ");
const QString DAV_EMPTY_FOLDER_TEXT = QStringLiteral("Папка пуста");
const QString DAV_CANCEL_TEXT = QStringLiteral("Отменить");
// reload fills %1 with DAV_MAX_LISTED and %2 with the listing's MoreCount, the latter written with
// Russian digit grouping.
const QString DAV_MORE_TEXT = QStringLiteral("Показаны первые %1 элементов папки, не показано еще: %2");

namespace {

// The constructor acquires the resource images at this size and the destructor releases them at
// the same size, so both must use this one constant.
constexpr Integer kDavImageSize = 16;
// The tags of the waiting line's items and of the folder's place above the entries.
const QLatin1String kDavWaitingTag("dav:waiting");
// ShowWaitingLine tests the first item for this tag to decide whether the waiting words can share
// its line.
const QLatin1String kDavPathTag("dav:path");
const QLatin1String kDavMoreTag("dav:more");
const QLatin1String kDavEmptyTag("dav:empty");

} // namespace

TRFWebDavControl::TRFWebDavControl(TComponent *aOwner) : TRFControl(aOwner), FShare(std::make_unique<TDavShare>())
{
    AcquireResourceImages(kDavImageSize);
    InitDefRFStyles();
    SetStyles(GetDefRFStyles());
    Options |= rfoDisableTextSelection | rfoHideSelection;
    Options &= ~rfoScrollBottom;
    SetShortContentAtTop(true);
    Items()->SetContentMargin(TRect(6, 6, 6, 6));
    Items()->setLayoutWH(rflFillParent, rflFillParent);
    SetColor(RGBColor(243, 244, 248));
    // The four events are bound through FLifetime, so closing it in the destructor cuts them all
    // at once.
    FShare->OnBusy = TEvent<bool>(FLifetime, this, &TRFWebDavControl::ShowBusy);
    FShare->OnError = TEvent<const QString &>(FLifetime, this, &TRFWebDavControl::ShowError);
    FShare->OnListing = TEvent<std::unique_ptr<TDavCollection> &>(FLifetime, this, &TRFWebDavControl::ShowListing);
    FShare->OnDownloaded = TEvent<const QString &>(FLifetime, this, &TRFWebDavControl::OpenDownloaded);
}

TRFWebDavControl::~TRFWebDavControl()
{
    // A running request ends at once; its reports to this view are dropped.
    FLifetime.Close();
    // With FLifetime closed, no ShowBusy(false) can reach this view any more, so the hourglass
    // cursor has to be put back by hand below.
    FShare.reset();
    if (FBusyShown)
        Screen().SetCursor(crDefault);
    ReleaseResourceImages(kDavImageSize);
}

void TRFWebDavControl::SetStallSeconds(long aSeconds)
{
    FShare->SetStallSeconds(aSeconds);
}

void TRFWebDavControl::SetListingLimit(qint64 aBytes)
{
    FShare->SetListingLimit(aBytes);
}

// ---------------------------------------------------------------- links

void TRFWebDavControl::SetStartUrl(const QString &aValue)
{
    // Setting an address that is still waiting changes nothing. Once opened, the address is
    // cleared from FStartUrl, so setting the same one again opens it again.
    if (aValue == FStartUrl)
        return;
    FStartUrl = aValue;
    if (Visible() && !FStartUrl.isEmpty()) {
        // The address is copied and the field cleared before opening, so that a later visibility
        // change does not open it a second time.
        const QString url = FStartUrl;
        FStartUrl.clear();
        openLocalUrl(url);
    }
}

void TRFWebDavControl::ShowOnlyText(const QString &aText)
{
    BeginUpdate();
    Clear();
    // Without a collection there is no open folder, so DropFiles refuses files until the next
    // listing arrives.
    FDavCollect.reset();
    InitDefRFStyles();
    Items()->AddText(aText, DefRFStyleIds().DefTextBlack, -1, true);
    EndUpdate();
}

void TRFWebDavControl::openLocalUrl(const QString &aUri)
{
    FLastLink = aUri;
    QString address;
    bool force = false, select = false;
    // Two forms are accepted: a plain http(s) address, or "webdav:options?address". In
    // "webdav:force?X" the question mark is at 12, so the options are "force" (after the 7
    // characters of the prefix) and the address is "X". The first question mark splits the text,
    // so later ones stay in the address.
    if (aUri.startsWith(QLatin1String("webdav:"), Qt::CaseInsensitive) && aUri.contains(QLatin1Char('?'))) {
        const qsizetype q = aUri.indexOf(QLatin1Char('?'));
        const QString options = aUri.left(q).mid(7).toLower();
        // The options are searched for as substrings of the lowercased text, so their order and
        // separator do not matter.
        force = options.contains(QLatin1String("force"));
        select = options.contains(QLatin1String("select"));
        address = aUri.mid(q + 1);
    } else if (aUri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
               aUri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        address = aUri;
    } else {
        ShowOnlyText(DAV_BAD_LINK_TEXT + DavQuoted(aUri));
        return;
    }
    // The settings are asked for after the link has been parsed, so a malformed link is reported
    // as such even when the settings are wrong too.
    if (!FShare->TakeRoot()) {
        ShowOnlyText(DAV_NO_SETTINGS_TEXT);
        return;
    }
    FShare->OpenAddress(address, force, select);
}

// ---------------------------------------------------------------- main thread

void TRFWebDavControl::OpenDownloaded(const QString &aFile)
{
    const QString suffix = QFileInfo(aFile).suffix().toLower();
    // A shortcut or a launcher from the server is shown in its folder, never followed or run.
    if (suffix == QLatin1String("lnk") || suffix == QLatin1String("desktop")) {
        Log(QStringLiteral("DAVView a shortcut is shown in its folder, not opened: ") + DavQuoted(aFile));
        OpenFolderAndSelect(aFile);
        return;
    }
    // As with ShellExecute, a result above 31 means success; anything lower is an error code and
    // leads to the message below.
    const int result = ShellExecuteED(0, QStringLiteral("open"), aFile, QString(), QString(), 1, tsdsNotShow);
    if (result > 31)
        return;
    // The copy lies in the program's own folder: the user is told where, and can go there.
    const QString why = result == SE_ERR_ACCESS_DENIED ? QStringLiteral("Файлы этого типа программа не открывает.")
                                                       : QStringLiteral("Нет приложения для открытия этого файла.");
    std::unique_ptr<TMessageForm> form(CreateMessageForm(ParentForm(),
                                                         QStringLiteral("Файл \"") + QFileInfo(aFile).fileName()
                                                             + QStringLiteral("\" загружен в папку программы.\n") + why,
                                                         mtInformation, mbOKCancel));
    // The standard OK and Cancel buttons are only renamed, so mrOk below means "show in folder".
    ReplaceButtonCaption(form.get(), mrOk, QStringLiteral("Показать в папке"));
    ReplaceButtonCaption(form.get(), mrCancel, QStringLiteral("Закрыть"));
    if (form->ShowModal() == mrOk)
        OpenFolderAndSelect(aFile);
}

void TRFWebDavControl::ShowListing(std::unique_ptr<TDavCollection> &aListing)
{
    // The event passes the pointer by reference, and the move below takes ownership from the
    // sender. An empty pointer leaves the folder on screen as it is.
    if (!aListing)
        return;
    try {
        FDavCollect = std::move(aListing);
        reload();
    } catch (const std::exception &e) {
        // reload rethrows what goes wrong while it builds the items; it is logged here so that it
        // does not travel back into the share's event call. FDavCollect already holds the new
        // listing by then.
        Log(QStringLiteral("TRFWebDavControl.ShowListing EXCEPTION ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("TRFWebDavControl.ShowListing EXCEPTION "));
    }
}

// The words go on the line of the folder's place (or make the first line of an empty view),
// so that no entry moves under the pointer when they come and go.
void TRFWebDavControl::ShowWaitingLine()
{
    BeginUpdate();
    // The old words go first whatever the state, so one method serves to show, refresh and hide
    // them.
    Items()->RemoveItemWith(kDavWaitingTag);
    if (FBusyShown) {
        InitDefRFStyles();
        TRFItem *first = Items()->getFirst();
        // With the folder's place at index 0, the words go in at 1 and the cancel link at 2, on
        // the same line. In a view without it they take 0 and 1, and the words start a line of
        // their own.
        const Integer at = first && first->StrTag() == kDavPathTag ? 1 : 0;
        Items()->InsertTextItems(at, (at > 0 ? QStringLiteral("   ") : QString()) + DAV_WAITING_TEXT, DefRFStyleIds().DefTextGrey,
                                 -1, at == 0, kDavWaitingTag);
        Items()->InsertTextItems(at + 1, DAV_CANCEL_TEXT, DefRFStyleIds().DefTextBlue, -1, false, kDavWaitingTag);
        // The link carries a reserved id instead of an index into Urls(); DoLinkClick recognises
        // it and cancels the request.
        Items()->GetItemByIndex(at + 1)->SetUrlID(DAV_LINK_CANCEL);
    }
    EndUpdate();
}

TRFItem *TRFWebDavControl::WaitingLine() const
{
    // ShowWaitingLine inserts the words at index 0 or 1, so looking at two items is enough, and
    // long folders are not searched.
    for (Integer i = 0; i < std::min<Integer>(2, Items()->Count()); ++i)
        if (Items()->GetItemByIndex(i)->StrTag() == kDavWaitingTag)
            return Items()->GetItemByIndex(i);
    return nullptr;
}

TRFItem *TRFWebDavControl::CancelLink() const
{
    TRFItem *words = WaitingLine();
    TRFItem *next = words ? Items()->GetItemByIndex(Items()->IndexOf(words) + 1) : nullptr;
    // Both items of the waiting line carry the same tag, so the item after the words counts as the
    // cancel link only if it has that tag too.
    return next && next->StrTag() == kDavWaitingTag ? next : nullptr;
}

TRFItem *TRFWebDavControl::MoreLine() const
{
    // The line is looked for in last place only, so an item added after it would keep it from
    // being found.
    TRFItem *last = Items()->Count() ? Items()->GetItemByIndex(Items()->Count() - 1) : nullptr;
    return last && last->StrTag() == kDavMoreTag ? last : nullptr;
}

TRFItem *TRFWebDavControl::EntryButton(const QString &aCaption) const
{
    // Text lines are skipped by the cast. The first button with the caption wins, ".." finds the
    // way up, and no match gives null.
    for (Integer i = 0; i < Items()->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(Items()->GetItemByIndex(i)); b && b->Caption() == aCaption)
            return b;
    return nullptr;
}

// Rebuilds all items from FDavCollect; without a collection the view is left without entries. The
// items are built inside one update, then the waiting line is restored, the content formatted and
// the scroll position set, in that order.
void TRFWebDavControl::reload()
{
    QElapsedTimer timer;
    timer.start();
    BeginUpdate();
    TRFItem *selected = nullptr;
    try {
        Clear();
        // A negative value means the style has not been made yet; it is added once and reused by
        // later reloads.
        if (FTextStyle < 0)
            FTextStyle = GetDefRFStyles()->AddTextStyle2(clBlack, 0, DefRFStyleIds().DefTextBlack, 0, true);
        TDavCollection *listing = FDavCollect.get();
        if (listing) {
            // The loop below treats item 0 as the way up and not as an entry, so sorting must
            // leave that item first. For the same reason a count of 1 means an empty folder.
            listing->SortByName();
            TCustomImageList *images = GetResourceImageList16(kDavImageSize);
            const Integer folderImage = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 5, kDavImageSize);
            const Integer fileImage = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 6, kDavImageSize);
            const QString select = FShare->SelectName();
            const TPathObject root = FShare->Root();
            const TPathObject current = listing->CurrentPathObj();
            // The folder's place in the share heads the column.
            const QString where = current.getSelfUriCaption(QStringLiteral("./"), QStringLiteral("/"), QStringLiteral("/"));
            Items()->AddText(where, DefRFStyleIds().DefTextGrey, -1, true, kDavPathTag);
            if (OnPathCaption)
                OnPathCaption(where);
            for (Integer i = 0; i < listing->GetCount(); ++i) {
                TDavCollItem *entry = listing->GetItemByIndex(i);
                const bool folder = entry->ItemKind() == cikDirectory;
                TRFIButton *b = TRFIButton::addButton(Items(), i == 0 ? QStringLiteral("..") : entry->Caption(), FTextStyle,
                                                      rfbdsSpeedButton);
                b->setBreakLineInfo(true, true);
                // DoLinkClick reads this tag to tell a folder from a file and ignores items with
                // other tags, so both places must change together.
                b->SetStrTag(folder ? QStringLiteral("dir:") : QStringLiteral("file:"));
                b->setImage(folder ? folderImage : fileImage, images, 3, rfilImageLeft);
                if (i == 0) {
                    // At the top of the share ".." is still drawn but gets no link, so the user
                    // cannot climb above the root.
                    if (current.hasParentDir(root)) {
                        b->SetUrlID(DAV_LINK_UP);
                        b->Include(dipLink);
                    }
                } else {
                    // The id is what AddUrl returns for the full address; DoLinkClick uses it as
                    // an index into Urls().
                    b->SetUrlID(AddUrl(entry->getFullUri()));
                    b->Include(dipLink);
                }
                // Only the first exact, case-sensitive match is selected, and never the ".."
                // button. The share is told that the selection is done only when a match was
                // found.
                if (!selected && !select.isEmpty() && i > 0 && entry->Caption() == select) {
                    b->Include(dipSelected);
                    b->SetDown(true);
                    selected = b;
                    FShare->SelectDone();
                }
            }
            // A folder of more entries than a listing keeps says how many more it holds.
            if (listing->MoreCount() > 0)
                Items()->AddText(DAV_MORE_TEXT.arg(DAV_MAX_LISTED).arg(QLocale(QLocale::Russian).toString(listing->MoreCount())),
                                 DefRFStyleIds().DefTextGrey, -1, true, kDavMoreTag);
            // A folder with nothing in it says so, rather than showing its way up alone.
            if (listing->GetCount() <= 1)
                Items()->AddText(DAV_EMPTY_FOLDER_TEXT, DefRFStyleIds().DefTextGrey, -1, true, kDavEmptyTag);
        }
    } catch (...) {
        // The update must be closed on this path too, or BeginUpdate would stay without its pair.
        EndUpdate();
        throw;
    }
    EndUpdate();
    // A listing that arrives while the task still runs (the walk up from a folder gone)
    // keeps the line that says so.
    ShowWaitingLine();
    // Formatting comes after the waiting line is put back and before scrolling, so the scroll
    // works on the final content.
    Format(false);
    if (selected)
        ScrollToItem(selected, false, 0.2);
    else
        ScrollTo(0);
    if (Visible() && CanFocus()) {
        try {
            // Failing to take the focus is only logged, because the folder is already shown and
            // must not be lost over it.
            SetFocus();
        } catch (...) {
            LogException(QStringLiteral("TRFWebDavControl.reload"), std::current_exception());
        }
    }
    Log(QStringLiteral("reload DAV ms=") + QString::number(timer.elapsed()));
}

// The view opens its own links, and only these: the handler every rich view gets from the
// edit services would hand each address to the desktop as well.
void TRFWebDavControl::DoLinkClick(TRFItem *aItem)
{
    if (!aItem)
        return;
    // The id serves two purposes: reserved values for cancel and up, otherwise an index into
    // Urls(). The reserved ones must be tested before the range check.
    const Integer id = aItem->UrlID();
    if (id == DAV_LINK_CANCEL) {
        // The running request ends at once; what is queued after it still runs.
        Log(QStringLiteral("DAVView the user cancels the request"));
        FShare->Cancel();
        return;
    }
    if (id == DAV_LINK_UP) {
        FShare->OpenParent();
        return;
    }
    // Zero counts as no link. With 5 addresses, ids 1 to 4 pass.
    if (id <= 0 || id >= Urls().size())
        return;
    const bool folder = aItem->StrTag() == QLatin1String("dir:");
    if (!folder && aItem->StrTag() != QLatin1String("file:"))
        return;
    // The share gets the download folder with the call; an empty DownloadFolder falls back to the
    // program's temporary folder.
    FShare->OpenEntry(Urls()[id], folder, DownloadFolder.isEmpty() ? KytTempFolder() : DownloadFolder);
}

void TRFWebDavControl::ShowBusy(bool aBusy)
{
    // The flag is set first because ShowWaitingLine reads it to choose between adding and just
    // removing the words. The destructor uses it to know whether the cursor needs restoring.
    FBusyShown = aBusy;
    Screen().SetCursor(FBusyShown ? crHourGlass : crDefault);
    ShowWaitingLine();
}

void TRFWebDavControl::ShowError(const QString &aText)
{
    ShowMessageDlgOnControl(this, aText, mtError, mbOKOnly);
}

void TRFWebDavControl::WndProc(TMessage &aMessage)
{
    // The inherited handling runs first, so the control has dealt with becoming visible before the
    // waiting address is opened. A zero WParam means hiding and leaves the address waiting.
    TRFControl::WndProc(aMessage);
    if (aMessage.Msg == CM_VISIBLECHANGED && aMessage.WParam != 0 && !FStartUrl.isEmpty()) {
        const QString url = FStartUrl;
        FStartUrl.clear();
        openLocalUrl(url);
    }
}

// ---------------------------------------------------------------- dropping a file

void TRFWebDavControl::initExternalDropDown()
{
    // Later calls do nothing, so the drop target is created and its events bound once.
    if (FDragDropFiles)
        return;
    FDragDropFiles = new TIPMFilesAndUrlsCOMDrop(this);
    FDragDropFiles->SetTarget(this);
    FDragDropFiles->SetOnDragOverEvent(TDropOverEvent(FLifetime, this, &TRFWebDavControl::OnDragOver));
    FDragDropFiles->OnDrop = TFilesDropEvent(FLifetime, this, &TRFWebDavControl::OnDropFiles);
}

void TRFWebDavControl::OnDragOver(TMyDropTarget *aSender, TPoint, bool &aAccept)
{
    // One entry from the file manager; whether it is a folder is answered at the drop.
    aAccept = aSender && aSender->DragType() == dtFiles && aSender->Files().size() == 1;
    if (aAccept && !QFileInfo::exists(aSender->Files().first())) {
        Log(QStringLiteral("ERROR fileGetAttr(") + DavQuoted(aSender->Files().first()) + QStringLiteral(").. not found"));
        aAccept = false;
    }
}

void TRFWebDavControl::OnDropFiles(TComponent *, const QStringList &aFiles, TPoint, bool, const QString &)
{
    DropFiles(aFiles);
}

void TRFWebDavControl::DropFiles(const QStringList &aFiles)
{
    // The count is checked again here, because this method does not rely on OnDragOver having run.
    // The checks then go from no open folder, through not a file, to a name already taken.
    if (aFiles.size() != 1)
        return;
    const QString path = aFiles.first();
    const QFileInfo info(path);
    if (!FDavCollect) {
        ShowMessageDlgOnControl(this, QStringLiteral("Папка еще не открыта: файлу некуда загрузиться."), mtWarning, mbOKOnly);
        return;
    }
    // The second test also turns away paths that are neither a folder nor a regular file,
    // including one that has vanished since the drag.
    if (info.isDir() || !info.isFile()) {
        ShowMessageDlgOnControl(this, QStringLiteral("Загрузить можно только файл, а не папку: ") + DavQuoted(info.fileName()),
                                mtWarning, mbOKOnly);
        return;
    }
    const QString name = info.fileName();
    // The name is looked up in the listing held by this view, without asking the server. The
    // question appears only when the name is found, and any answer but Yes drops the upload.
    if (FDavCollect->indexOfCaption(name) >= 0 &&
        ShowMessageDlgOnControl(this, QStringLiteral("Файл ") + DavQuoted(name) + QStringLiteral(" уже есть в этой папке.\r\nПерезаписать?"),
                                mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbCancel)) != mrYes)
        return;
    Log(QStringLiteral("DAVView drag&drop file :") + name);
    // Only the local path is handed over; the target folder is left to the share.
    FShare->Upload(path);
}
