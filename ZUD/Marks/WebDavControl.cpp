#include "ZUD/Marks/WebDavControl.h"

#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/PublicFolders.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QUrl>
#include <utility>

const QString DAV_NO_ACCESS_TEXT = QStringLiteral("Не удалось получить доступ к папке ");
const QString DAV_NO_DOWNLOAD_TEXT = QStringLiteral("Не удалось загрузить файл ");
const QString DAV_NO_SETTINGS_TEXT = QStringLiteral("Ошибка в настройках webDav");
const QString DAV_BAD_LINK_TEXT = QStringLiteral("Неизвестный формат ссылки ");
const QString DAV_WAITING_TEXT = QStringLiteral("Ожидание ответа сервера... ");
const QString DAV_EMPTY_FOLDER_TEXT = QStringLiteral("Папка пуста");
const QString DAV_CANCEL_TEXT = QStringLiteral("Отменить");
const QString DAV_MORE_TEXT = QStringLiteral("Показаны первые %1 элементов папки, не показано еще: %2");

namespace {

constexpr Integer kDavImageSize = 16;
constexpr long kDavStallSeconds = 30;
// How much of a failed answer goes to the log.
constexpr qsizetype kDavLoggedBody = 4096;
// The tags of the waiting line's items and of the folder's place above the entries.
const QLatin1String kDavWaitingTag("dav:waiting");
const QLatin1String kDavPathTag("dav:path");
const QLatin1String kDavMoreTag("dav:more");
const QLatin1String kDavEmptyTag("dav:empty");

QString DavQuoted(const QString &aText)
{
    return QLatin1Char('"') + aText + QLatin1Char('"');
}

// "64 Мб", "200 Кб": the units as every size of the program writes them.
QString DavSizeText(qint64 aBytes)
{
    return aBytes >= 1024 * 1024 ? QString::number(aBytes / (1024 * 1024)) + QStringLiteral(" Мб")
                                 : QString::number(aBytes / 1024) + QStringLiteral(" Кб");
}

// A file as a stream, for a download written to disk and an upload read from it.
class TDavFileStream : public TStream
{
public:
    explicit TDavFileStream(QFileDevice &aFile) : FFile(aFile) {}
    Int64 Read(void *aBuffer, Int64 aCount) override { return FFile.read(static_cast<char *>(aBuffer), aCount); }
    Int64 Write(const void *aBuffer, Int64 aCount) override
    {
        return FFile.write(static_cast<const char *>(aBuffer), aCount);
    }
    Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) override
    {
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
        const QString name = line.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
        if (name.contains(QLatin1String("authorization")) || name.contains(QLatin1String("cookie")))
            continue;
        out += line + QLatin1String("\r\n");
    }
    return out;
}

} // namespace

QString DavFreeLocalName(const QString &aFolder, const QString &aName)
{
    if (!QFileInfo::exists(aFolder + QLatin1Char('/') + aName))
        return aName;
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
    return QString();
}

TRFWebDavControl::TRFWebDavControl(TComponent *aOwner) : TRFControl(aOwner), FWinHttp(std::make_unique<TWinHTTP>())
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
    FWinHttp->FSafeCredentials = true;
    // A redirect is the server's answer, never followed: it could lead out of the share.
    FWinHttp->FOptions |= WinHTTPOpt(whoNoRedirects);
    FWinHttp->FStallTimeoutSec = kDavStallSeconds;
    FWinHttp->SetStopToken(&FStopping);
}

TRFWebDavControl::~TRFWebDavControl()
{
    // A running request ends at once; its reports to this view are dropped.
    FStopping = true;
    FLifetime.Close();
    FWinHttp->Disconnect();
    FTaskGuard.Close();
    if (FBusyShown)
        Screen().SetCursor(crDefault);
    ReleaseResourceImages(kDavImageSize);
}

void TRFWebDavControl::SetStallSeconds(long aSeconds)
{
    FWinHttp->FStallTimeoutSec = aSeconds;
}

void TRFWebDavControl::Queue(void (TRFWebDavControl::*aTask)())
{
    AddOneQueueTask(FTaskGuard.Task(this, aTask));
}

// ---------------------------------------------------------------- links

void TRFWebDavControl::SetStartUrl(const QString &aValue)
{
    if (aValue == FStartUrl)
        return;
    FStartUrl = aValue;
    if (Visible() && !FStartUrl.isEmpty()) {
        const QString url = FStartUrl;
        FStartUrl.clear();
        openLocalUrl(url);
    }
}

void TRFWebDavControl::ShowOnlyText(const QString &aText)
{
    BeginUpdate();
    Clear();
    FDavCollect.reset();
    InitDefRFStyles();
    Items()->AddText(aText, DefRFStyleIds().DefTextBlack, -1, true);
    EndUpdate();
}

bool TRFWebDavControl::TakeRoot()
{
    const std::shared_ptr<const TFileSysInfoCnt> roots = FileSysInfo();
    if (!roots || !roots->WebDavInfo() || roots->WebDavInfo()->RootUri().isEmpty())
        return false;
    const TFileSysInfo &info = *roots->WebDavInfo();
    const QString root = DavCanonicalUri(info.RootUri());
    if (root.isEmpty())
        return false;
    std::lock_guard<std::mutex> g(FRequestLock);
    FRootPathObj.SetUri(root);
    FLogin = info.Login;
    FPasswd = info.Pwd;
    return true;
}

void TRFWebDavControl::openLocalUrl(const QString &aUri)
{
    FLastLink = aUri;
    QString address;
    bool force = false, select = false;
    if (aUri.startsWith(QLatin1String("webdav:"), Qt::CaseInsensitive) && aUri.contains(QLatin1Char('?'))) {
        const qsizetype q = aUri.indexOf(QLatin1Char('?'));
        FLocalProtocol = aUri.left(q);
        const QString options = FLocalProtocol.mid(7).toLower();
        force = options.contains(QLatin1String("force"));
        select = options.contains(QLatin1String("select"));
        address = aUri.mid(q + 1);
    } else if (aUri.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
               aUri.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        FLocalProtocol.clear();
        address = aUri;
    } else {
        ShowOnlyText(DAV_BAD_LINK_TEXT + DavQuoted(aUri));
        return;
    }
    if (!TakeRoot()) {
        ShowOnlyText(DAV_NO_SETTINGS_TEXT);
        return;
    }
    const QString canonical = DavCanonicalUri(address);
    if (canonical.isEmpty()) {
        PostOutsideError(address);
        return;
    }
    const TPathObject path(canonical);
    std::unique_lock<std::mutex> g(FRequestLock);
    // A link to another host names no folder of the share, and its path must not be taken on
    // the share's host: refused as a link outside the share is, with nothing asked of anyone.
    if (!path.isOnHostOf(FRootPathObj)) {
        g.unlock();
        Log(QStringLiteral("DAVView a link to another host is refused: ") + aUri);
        PostOutsideError(address);
        return;
    }
    {
        if (select) {
            FOpenDir = path.getParentDir(FRootPathObj);
            FSelectName = DavPercentDecode(path.GetlastItem());
        } else if (force) {
            FForceDir = path.getSelfUri(FRootPathObj);
        } else {
            FOpenDir = path.getSelfUri(FRootPathObj);
        }
    }
    g.unlock();
    Queue(force && !select ? &TRFWebDavControl::TaskForceAndList : &TRFWebDavControl::TaskList);
}

// ---------------------------------------------------------------- requests (worker)

bool TRFWebDavControl::DoRequest(const QString &aMethod, const QString &aUrl, TStream *aBody, TStream *aRcv,
                                 const QStringList &aHeaders, bool aProbe)
{
    if (FCancelWanted)
        return false;
    TDavAnswerStream own(kDavLoggedBody);
    TStream *target = aRcv ? aRcv : &own;
    QString login, passwd;
    TPathObject root;
    {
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
    const bool ok = FWinHttp->Get(url, target, error) && error == 0 && FWinHttp->ResponseCode() >= 200 &&
                    FWinHttp->ResponseCode() <= 299;
    FWinHttp->UserRequest().Clear();
    if (!ok && aProbe && FWinHttp->ResponseCode() == 404) {
        Log(QStringLiteral("DAV not there yet: ") + aUrl);
    } else if (!ok) {
        QString received;
        if (auto *answer = dynamic_cast<TDavAnswerStream *>(target); answer && answer->Size() <= kDavLoggedBody)
            received = QString::fromUtf8(answer->Bytes());
        else
            received = QStringLiteral("{size=") + QString::number(target->Size()) + QLatin1Char('}');
        Log(QStringLiteral("===FAILED ") + aMethod + QLatin1Char(' ') + aUrl + QStringLiteral(": Headers:\r\n") +
            DavLoggableHeaders(FWinHttp->Headers()) + QStringLiteral(">RCVDATA:") + received);
    }
    return ok;
}

void TRFWebDavControl::PostError(const QString &aText)
{
    // The user ended the request himself: nothing went wrong to tell him about.
    if (FCancelWanted) {
        Log(QStringLiteral("DAV request cancelled by the user: ") + aText);
        return;
    }
    const int code = FWinHttp->ResponseCode();
    const QString error = FWinHttp->ErrorText();
    QString detail;
    if (code >= 300)
        detail = QStringLiteral("Ошибка ") + QString::number(code) + QLatin1Char(' ') + error;
    else
        detail = error.isEmpty() ? QStringLiteral("Отсутствует соединение с сервером. ") : QStringLiteral("Ошибка - ") + error;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        FLastError = aText + QStringLiteral("\r\n") + detail;
    }
    RunOnMain(FLifetime, [this] { Perform(WMU_DAV_ERROR, 0, 0); });
}

void TRFWebDavControl::PostBusy(bool aBusy)
{
    RunOnMain(FLifetime, [this, aBusy] { Perform(WMU_DAV_BUSY, aBusy ? 1 : 0, 0); });
}

void TRFWebDavControl::PostOutsideError(const QString &aUrl)
{
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        FLastError = DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(aUrl)) + QStringLiteral("\r\nОшибка - папка лежит вне общих файлов");
    }
    RunOnMain(FLifetime, [this] { Perform(WMU_DAV_ERROR, 0, 0); });
}

void TRFWebDavControl::BeginTask()
{
    FCancelWanted = false;
    PostBusy(true);
}

bool TRFWebDavControl::ListFolder(const QString &aUrl)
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
        // The view never leaves the share (the credentials are the share's).
        if (url.isEmpty() || !path.isAtOrBelow(root))
            url = root.getSelfUri(root), path.SetUri(url);
        QElapsedTimer timer;
        timer.start();
        auto listing = std::make_unique<TDavCollection>(root.Uri());
        listing->BeginLoad(url);
        TDavListingStream answer(*listing, FListingLimit);
        const bool answered = DoRequest(QStringLiteral("PROPFIND"), url, nullptr, &answer, {QStringLiteral("Depth: 1")});
        if (!answered && answer.Overflowed() && !FCancelWanted) {
            std::lock_guard<std::mutex> g(FRequestLock);
            FLastError = DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(url)) +
                         QStringLiteral("\r\nОшибка - список папки больше ") + DavSizeText(FListingLimit) +
                         QStringLiteral(" и не может быть показан");
            RunOnMain(FLifetime, [this] { Perform(WMU_DAV_ERROR, 0, 0); });
            return false;
        }
        const bool read = listing->EndLoad();
        if (answered) {
            if (!read) {
                Log(QStringLiteral("DAV listing not read: ") + listing->ReadError());
                std::lock_guard<std::mutex> g(FRequestLock);
                FLastError = DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(url)) +
                             QStringLiteral("\r\nОшибка - сервер прислал непонятный ответ");
                RunOnMain(FLifetime, [this] { Perform(WMU_DAV_ERROR, 0, 0); });
                return false;
            }
            Log(QStringLiteral("DAV XML_Loading ms=") + QString::number(timer.elapsed()) + QStringLiteral(", Count items= ") +
                QString::number(listing->GetCount()) + QStringLiteral(", not kept: ") + QString::number(listing->MoreCount()));
            if (listing->DroppedCount() > 0)
                Log(QStringLiteral("DAV listing: entries outside the folder not listed: ") + QString::number(listing->DroppedCount()));
            LRESULT result = 0;
            TDavCollection *raw = listing.get();
            if (RunOnMainSync(FLifetime, [this, raw, &result] {
                    result = Perform(WMU_NEED_HARD_RELOAD, reinterpret_cast<WPARAM>(raw), 0);
                }) &&
                result == 1)
                listing.release();
            return true;
        }
        if (first)
            PostError(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(url)));
        first = false;
        // A folder gone from the server: its nearest listable parent, finally the root.
        if (FWinHttp->ResponseCode() != 404 || FStopping || path.GetCount() <= root.GetCount())
            return false;
        url = path.hasParentDir(root) && path.GetCount() - 1 > root.GetCount() ? path.getParentDir(root) : root.getSelfUri(root);
    }
}

// Each task takes its request as it starts: one made while it runs, even for the same
// folder, stays for its own run.
void TRFWebDavControl::TaskList()
{
    QString dir;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        dir = std::exchange(FOpenDir, QString());
    }
    if (dir.isEmpty())
        return;
    BeginTask();
    ListFolder(dir);
    PostBusy(false);
}

bool TRFWebDavControl::EnsureFolder(QString &aUrl)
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
    if (FWinHttp->ResponseCode() < 100)
        return false;
    if (path.GetCount() == root.GetCount())
        return true;
    QString level = root.Domain();
    if (!level.endsWith(QLatin1Char('/')))
        level += QLatin1Char('/');
    for (Integer i = 0; i < path.GetCount(); ++i) {
        level += path.PathItems()[i] + QLatin1Char('/');
        if (i < root.GetCount())
            continue;
        if (!DoRequest(QStringLiteral("PROPFIND"), level, nullptr, nullptr, depth0, true) &&
            !DoRequest(QStringLiteral("MKCOL"), level, nullptr, nullptr, {}))
            return false;
    }
    aUrl = level;
    return true;
}

void TRFWebDavControl::TaskForceAndList()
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
        if (TPathObject(dir).isAtOrBelow(root))
            PostError(DAV_NO_ACCESS_TEXT + DavQuoted(DavPercentDecode(dir)));
        else
            PostOutsideError(dir); // no request was made
    }
    PostBusy(false);
}

void TRFWebDavControl::TaskOpenFile()
{
    QString url;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        url = std::exchange(FFileNameToOpen, QString());
    }
    if (url.isEmpty())
        return;
    // One harmless name in our own folder, whatever the server calls the file.
    QString name = SafePathComponent(DavPercentDecode(TPathObject(url).GetlastItem()));
    if (name.isEmpty())
        name = QStringLiteral("file");
    const QString folder = DownloadFolder.isEmpty() ? KytTempFolder() : DownloadFolder;
    BeginTask();
    QTemporaryFile part(folder + QStringLiteral("/.kytdav-XXXXXX"));
    bool done = false;
    if (part.open()) {
        TDavFileStream stream(part);
        if (DoRequest(QStringLiteral("GET"), url, nullptr, &stream, {}) && part.flush()) {
            part.close();
            // Renamed only when complete, never over an existing file.
            for (int attempt = 0; attempt < 100 && !done; ++attempt) {
                const QString free = DavFreeLocalName(folder, name);
                done = !free.isEmpty() && QFile::rename(part.fileName(), folder + QLatin1Char('/') + free);
                if (done) {
                    part.setAutoRemove(false);
                    const QString file = folder + QLatin1Char('/') + free;
                    RunOnMain(FLifetime, [this, file] { OpenDownloaded(file); });
                }
            }
        }
    }
    if (!done)
        PostError(DAV_NO_DOWNLOAD_TEXT + DavQuoted(DavPercentDecode(url)));
    PostBusy(false);
}

void TRFWebDavControl::TaskUpload()
{
    QString path;
    TPathObject root, current;
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        path = std::exchange(FFileNameToPut, QString());
        root = FRootPathObj;
        current = FCurrPathObj;
    }
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    const QString url = current.getNewFileUri(root, QString::fromLatin1(QUrl::toPercentEncoding(name, "+")));
    BeginTask();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        {
            std::lock_guard<std::mutex> g(FRequestLock);
            FLastError = QStringLiteral("Не удалось открыть файл ") + DavQuoted(path) + QStringLiteral("\r\nОшибка: ") +
                         file.errorString();
        }
        RunOnMain(FLifetime, [this] { Perform(WMU_DAV_ERROR, 0, 0); });
    } else {
        // Read from disk as it goes out: a large file is never held in memory.
        TDavFileStream body(file);
        if (DoRequest(QStringLiteral("PUT"), url, &body, nullptr, {QStringLiteral("Expect:")})) {
            {
                std::lock_guard<std::mutex> g(FRequestLock);
                FSelectName = name;
                FOpenDir = current.getSelfUri(root);
            }
            Queue(&TRFWebDavControl::TaskList);
        } else {
            PostError(DAV_NO_DOWNLOAD_TEXT + DavQuoted(path));
        }
    }
    PostBusy(false);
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
    ReplaceButtonCaption(form.get(), mrOk, QStringLiteral("Показать в папке"));
    ReplaceButtonCaption(form.get(), mrCancel, QStringLiteral("Закрыть"));
    if (form->ShowModal() == mrOk)
        OpenFolderAndSelect(aFile);
}

void TRFWebDavControl::HardReload(TDavCollection *aCollection, LRESULT &aResult)
{
    if (!aCollection)
        return;
    try {
        FDavCollect.reset(aCollection);
        aResult = 1;
        reload();
    } catch (const std::exception &e) {
        Log(QStringLiteral("TRFWebDavControl.WndProc(WMU_NEED_HARD_RELOAD) EXCEPTION ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("TRFWebDavControl.WndProc(WMU_NEED_HARD_RELOAD) EXCEPTION "));
    }
}

// The words go on the line of the folder's place (or make the first line of an empty view),
// so that no entry moves under the pointer when they come and go.
void TRFWebDavControl::ShowWaitingLine()
{
    BeginUpdate();
    Items()->RemoveItemWith(kDavWaitingTag);
    if (FBusyShown) {
        InitDefRFStyles();
        TRFItem *first = Items()->getFirst();
        const Integer at = first && first->StrTag() == kDavPathTag ? 1 : 0;
        Items()->InsertTextItems(at, (at > 0 ? QStringLiteral("   ") : QString()) + DAV_WAITING_TEXT, DefRFStyleIds().DefTextGrey,
                                 -1, at == 0, kDavWaitingTag);
        Items()->InsertTextItems(at + 1, DAV_CANCEL_TEXT, DefRFStyleIds().DefTextBlue, -1, false, kDavWaitingTag);
        Items()->GetItemByIndex(at + 1)->SetUrlID(DAV_LINK_CANCEL);
    }
    EndUpdate();
}

TRFItem *TRFWebDavControl::WaitingLine() const
{
    for (Integer i = 0; i < std::min<Integer>(2, Items()->Count()); ++i)
        if (Items()->GetItemByIndex(i)->StrTag() == kDavWaitingTag)
            return Items()->GetItemByIndex(i);
    return nullptr;
}

TRFItem *TRFWebDavControl::CancelLink() const
{
    TRFItem *words = WaitingLine();
    TRFItem *next = words ? Items()->GetItemByIndex(Items()->IndexOf(words) + 1) : nullptr;
    return next && next->StrTag() == kDavWaitingTag ? next : nullptr;
}

TRFItem *TRFWebDavControl::MoreLine() const
{
    TRFItem *last = Items()->Count() ? Items()->GetItemByIndex(Items()->Count() - 1) : nullptr;
    return last && last->StrTag() == kDavMoreTag ? last : nullptr;
}

TRFItem *TRFWebDavControl::EntryButton(const QString &aCaption) const
{
    for (Integer i = 0; i < Items()->Count(); ++i)
        if (auto *b = dynamic_cast<TRFIButton *>(Items()->GetItemByIndex(i)); b && b->Caption() == aCaption)
            return b;
    return nullptr;
}

void TRFWebDavControl::reload()
{
    QElapsedTimer timer;
    timer.start();
    BeginUpdate();
    TRFItem *selected = nullptr;
    try {
        Clear();
        if (FTextStyle < 0)
            FTextStyle = GetDefRFStyles()->AddTextStyle2(clBlack, 0, DefRFStyleIds().DefTextBlack, 0, true);
        TDavCollection *listing = FDavCollect.get();
        if (listing) {
            listing->SortByName();
            TCustomImageList *images = GetResourceImageList16(kDavImageSize);
            const Integer folderImage = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 5, kDavImageSize);
            const Integer fileImage = GetResourceImageIndex(QStringLiteral("CATALOG_MAIN"), 6, kDavImageSize);
            QString select;
            TPathObject root;
            {
                std::lock_guard<std::mutex> g(FRequestLock);
                FCurrPathObj = listing->CurrentPathObj();
                select = FSelectName;
                root = FRootPathObj;
            }
            // The folder's place in the share heads the column.
            const QString where = FCurrPathObj.getSelfUriCaption(QStringLiteral("./"), QStringLiteral("/"), QStringLiteral("/"));
            Items()->AddText(where, DefRFStyleIds().DefTextGrey, -1, true, kDavPathTag);
            if (OnPathCaption)
                OnPathCaption(where);
            for (Integer i = 0; i < listing->GetCount(); ++i) {
                TDavCollItem *entry = listing->GetItemByIndex(i);
                const bool folder = entry->ItemKind() == cikDirectory;
                TRFIButton *b = TRFIButton::addButton(Items(), i == 0 ? QStringLiteral("..") : entry->Caption(), FTextStyle,
                                                      rfbdsSpeedButton);
                b->setBreakLineInfo(true, true);
                b->SetStrTag(folder ? QStringLiteral("dir:") : QStringLiteral("file:"));
                b->setImage(folder ? folderImage : fileImage, images, 3, rfilImageLeft);
                if (i == 0) {
                    if (FCurrPathObj.hasParentDir(root)) {
                        b->SetUrlID(DAV_LINK_UP);
                        b->Include(dipLink);
                    }
                } else {
                    b->SetUrlID(AddUrl(entry->getFullUri()));
                    b->Include(dipLink);
                }
                if (!selected && !select.isEmpty() && i > 0 && entry->Caption() == select) {
                    b->Include(dipSelected);
                    b->SetDown(true);
                    selected = b;
                    std::lock_guard<std::mutex> g(FRequestLock);
                    FSelectName.clear();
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
        EndUpdate();
        throw;
    }
    EndUpdate();
    // A listing that arrives while the task still runs (the walk up from a folder gone)
    // keeps the line that says so.
    ShowWaitingLine();
    Format(false);
    if (selected)
        ScrollToItem(selected, false, 0.2);
    else
        ScrollTo(0);
    if (Visible() && CanFocus()) {
        try {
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
    const Integer id = aItem->UrlID();
    if (id == DAV_LINK_CANCEL) {
        // The running request ends at once; what is queued after it still runs.
        Log(QStringLiteral("DAVView the user cancels the request"));
        FCancelWanted = true;
        FWinHttp->cancelByUser();
        return;
    }
    if (id == DAV_LINK_UP) {
        {
            std::lock_guard<std::mutex> g(FRequestLock);
            FSelectName = DavPercentDecode(FCurrPathObj.GetlastItem());
            FOpenDir = FCurrPathObj.getParentDir(FRootPathObj);
        }
        Queue(&TRFWebDavControl::TaskList);
        return;
    }
    if (id <= 0 || id >= Urls().size())
        return;
    std::unique_lock<std::mutex> g(FRequestLock);
    const QString url = DavCanonicalUri(TPathObject(Urls()[id]).getSelfUri(FRootPathObj));
    if (url.isEmpty() || !TPathObject(url).isAtOrBelow(FRootPathObj)) {
        g.unlock();
        Log(QStringLiteral("DAVView a link outside the share is not followed: ") + Urls()[id]);
        return;
    }
    if (aItem->StrTag() == QLatin1String("dir:")) {
        FOpenDir = url;
        g.unlock();
        Queue(&TRFWebDavControl::TaskList);
    } else if (aItem->StrTag() == QLatin1String("file:")) {
        FFileNameToOpen = url;
        g.unlock();
        Queue(&TRFWebDavControl::TaskOpenFile);
    }
}

void TRFWebDavControl::WndProc(TMessage &aMessage)
{
    switch (aMessage.Msg) {
    case WMU_NEED_HARD_RELOAD:
        HardReload(reinterpret_cast<TDavCollection *>(aMessage.WParam), aMessage.Result);
        return;
    case WMU_DAV_BUSY:
        FBusyShown = aMessage.WParam != 0;
        Screen().SetCursor(FBusyShown ? crHourGlass : crDefault);
        ShowWaitingLine();
        return;
    case WMU_DAV_ERROR: {
        QString text;
        {
            std::lock_guard<std::mutex> g(FRequestLock);
            text.swap(FLastError);
        }
        if (!text.isEmpty())
            ShowMessageDlgOnControl(this, text, mtError, mbOKOnly);
        return;
    }
    default:
        break;
    }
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
    if (aFiles.size() != 1)
        return;
    const QString path = aFiles.first();
    const QFileInfo info(path);
    if (!FDavCollect) {
        ShowMessageDlgOnControl(this, QStringLiteral("Папка еще не открыта: файлу некуда загрузиться."), mtWarning, mbOKOnly);
        return;
    }
    if (info.isDir() || !info.isFile()) {
        ShowMessageDlgOnControl(this, QStringLiteral("Загрузить можно только файл, а не папку: ") + DavQuoted(info.fileName()),
                                mtWarning, mbOKOnly);
        return;
    }
    const QString name = info.fileName();
    if (FDavCollect->indexOfCaption(name) >= 0 &&
        ShowMessageDlgOnControl(this, QStringLiteral("Файл ") + DavQuoted(name) + QStringLiteral(" уже есть в этой папке.\r\nПерезаписать?"),
                                mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbCancel)) != mrYes)
        return;
    Log(QStringLiteral("DAVView drag&drop file :") + name);
    {
        std::lock_guard<std::mutex> g(FRequestLock);
        FFileNameToPut = path;
    }
    Queue(&TRFWebDavControl::TaskUpload);
}
