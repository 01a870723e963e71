/*
 * Resolves the pictures of a view to images, keeping web pictures in the CACHE table and fetching
 * missing ones on a background thread. LoadRFPictureFromCache classifies the name, decodes local
 * kinds at once and, for a web address, either takes the size from the stored row or queues a
 * download. The worker fetches one address at a time and hands the result to the main thread,
 * where the cache stores it, settles the waiting pictures and posts a message to their window. The
 * worker's queue is guarded by its lock, while the cache's own pending list has none and holds
 * plain pointers to picture lists, so a list must be unregistered when it dies. InitCacheTable has
 * to supply the database first; without an open one, pictures are still downloaded but not kept.
 */
#include "SDK/ui/UnitCacheControl.h"

#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/MainThread.h"
#include "platform/Messages.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>

namespace {

// Pictures larger than this are not decoded (a few bytes of a hostile file can claim a
// huge picture).
constexpr int MAX_PICTURE_SIDE = 16384;

// Replaces the broken status that LoadRFPictureContent sets on entry, so it is called only once
// decoding has succeeded.
void SetPictureFrom(TCachePicture *aPic, const QImage &aImage)
{
    aPic->SetPicture(aImage);
    aPic->SetStatus(rfppDynamic);
}

} // namespace

// ---------------------------------------------------------------- formats

int GetPictureUrlKind(const QString &aName)
{
    if (aName.startsWith(QLatin1String("http://")) || aName.startsWith(QLatin1String("www.")) ||
        aName.startsWith(QLatin1String("https://")))
        return 2;
    if (aName.startsWith(QLatin1String("localbuf://")))
        return 3;
    if (aName.startsWith(QLatin1String("data:")))
        return 4;
    // A path is told by its form alone: names come from received content, and looking at
    // the file system for them would let a sender probe it (or hang the view on a dead
    // network share). Whether the file is read at all is decided when it is loaded.
    if (aName.startsWith(QLatin1String("\\\\")) || aName.contains(QLatin1String(":\\")) ||
        aName.startsWith(QLatin1Char('/')))
        return 1;
    return 0;
}

// Tells the format from the leading bytes alone. Each bit of aFormats is 1 shifted by the code
// returned for that format: PNG returns 3 and is looked for only when bit 8 is set. The length
// tests come first, so short or empty input gives 0 without reading past its end.
int DetectImageFormat(const QByteArray &aBytes, int aFormats)
{
    const auto b = [&](int i) { return static_cast<unsigned char>(aBytes.at(i)); };
    const qsizetype n = aBytes.size();
    if ((aFormats & 2) && n > 7 && aBytes.startsWith("GIF"))
        return 1;
    if ((aFormats & 16) && n > 2 && aBytes.startsWith("BM"))
        return 4;
    if ((aFormats & 4) && n > 11 && b(0) == 0xFF && b(1) == 0xD8)
        return 2;
    if ((aFormats & 8) && n > 11 && aBytes.startsWith("\x89PNG\r\n\x1a\n"))
        return 3;
    // An icon has no text signature: two zero bytes, type 1, then a little-endian image count,
    // which must not be zero. The bytes 00 00 01 00 02 00 announce two images and pass; with a
    // count of 00 00 they do not.
    if ((aFormats & 32) && n > 6 && b(0) == 0 && b(1) == 0 && b(2) == 1 && b(3) == 0 && (b(4) | b(5)) != 0)
        return 5;
    return 0;
}

// Returns a null image with both sizes at zero on every failure, so callers need to test only the
// image. The sizes are filled in after a successful decode and come from the decoded image, not
// from the header.
QImage LoadImageFromStream(const QByteArray &aBytes, int &aWidth, int &aHeight)
{
    aWidth = 0;
    aHeight = 0;
    // Indexed by the result of DetectImageFormat, so the order must match its codes; entry 0 is
    // never used because an unknown format returns first.
    static const char *const formats[] = {nullptr, "gif", "jpeg", "png", "bmp", "ico"};
    const int format = DetectImageFormat(aBytes);
    if (format == 0)
        return {};
    // QBuffer takes a pointer to a non-const array. The copy shares its data with the argument, so
    // no picture bytes are duplicated here.
    QByteArray copy = aBytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, formats[format]);
    // The reader is held to the format found from the signature and does not choose another one
    // from the content.
    reader.setDecideFormatFromContent(false);
    // The size is read from the header before any pixels are decoded. A side of 16384 passes and
    // 16385 is refused; when the format reports no size, the decision is left to the read itself.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MAX_PICTURE_SIDE || size.height() > MAX_PICTURE_SIDE))
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    aWidth = image.width();
    aHeight = image.height();
    return image;
}

QImage GraphicFromDataUrl(const QString &aUrl)
{
    if (!aUrl.startsWith(QLatin1String("data:")))
        return {};
    // The declared media type is ignored, since the decoder looks at the bytes. Data without the
    // base64 marker is refused; the offset of 7 below is the length of "base64,".
    const qsizetype at = aUrl.indexOf(QLatin1String("base64,"));
    if (at < 0)
        return {};
    int w = 0, h = 0;
    return LoadImageFromStream(Base64Decode(aUrl.mid(at + 7)), w, h);
}

// A write that would pass the limit is refused whole, never cut. With a limit of 100 and the
// position at 90, writing 10 bytes succeeds and writing 20 returns 0 and leaves the stream as it
// was.
Int64 TCappedMemoryStream::Write(const void *aBuffer, Int64 aCount)
{
    if (aCount > 0 && Position() + aCount > FLimit)
        return 0;
    return TMemoryStream::Write(aBuffer, aCount);
}

// Creates the cache when there is none yet. The clock belongs to that cache object, so it has to
// be set again after FreeCacheControl.
void SetCacheClock(std::function<Int64()> aClock)
{
    GetCacheControl()->SetClock(std::move(aClock));
}

// ---------------------------------------------------------------- the table

void InitCacheTable(TADOSimpleBridge *aBridge)
{
    TCacheControl *cache = GetCacheControl();
    // The bridge is kept even when it is not open yet, because its state is asked again through
    // DBOpen at each use. In that case the table is not created here, so this function has to run
    // again once the database is open.
    cache->SetBridge(aBridge);
    if (!TADOSimpleBridge::GetIsOpened(aBridge))
        return;
    try {
        // The presence of the key column stands for the whole table; an existing table is left as
        // it is. The column order below matters, because dwImgOnThreadDone inserts its values by
        // position.
        if (aBridge->ColumnExist(QStringLiteral("CACHE"), QStringLiteral("C_URL")))
            return;
        // The address is compared exactly: two addresses that differ in case are two pictures.
        const QStringList script = {
            QStringLiteral("CREATE TABLE CACHE ( "),
            QStringLiteral("[C_URL]      TEXT, "),
            QStringLiteral("[C_CREATED]  INTEGER NULL, "),
            QStringLiteral("[C_LASTUSED] INTEGER NULL, "),
            QStringLiteral("[C_LASTMOD]  INTEGER NULL, "),
            QStringLiteral("[C_EXPIRES]  INTEGER NULL, "),
            QStringLiteral("[C_WIDTH]   INTEGER NULL, "),
            QStringLiteral("[C_HEIGHT]  INTEGER NULL, "),
            QStringLiteral("[C_SIZE]    INTEGER NULL, "),
            QStringLiteral("[C_RESULT]  INTEGER NULL, "),
            QStringLiteral("[C_MIME]    VARCHAR(255) NULL, "),
            QStringLiteral("[C_HEADER]   TEXT NULL, "),
            QStringLiteral("[C_CONTENT] BLOB NULL, "),
            QStringLiteral("CONSTRAINT CACHEKEYS PRIMARY KEY (C_URL));"),
        };
        // Without a usable table the bridge is dropped, and the cache goes on as if it had no
        // database: web pictures are downloaded and not stored.
        if (aBridge->ExecuteScript(script) < 0)
            cache->SetBridge(nullptr);
    } catch (...) {
        LogException(QStringLiteral("InitCacheTable"), std::current_exception());
        cache->SetBridge(nullptr);
    }
}

// ---------------------------------------------------------------- resolving and loading

void LoadRFPictureFromCache(TCachePictureList *aPicList, int Index, HWND aHandle)
{
    if (!aPicList)
        return;
    TCachePicture *pic = aPicList->GetPictureObjByIndex(Index);
    if (!pic)
        return;
    try {
        const QString name = pic->Name();
        switch (GetPictureUrlKind(name)) {
        case 1:
        case 3:
        case 4:
            LoadRFPictureContent(aPicList, Index);
            return;
        case 2:
            break;
        // An unrecognised name is settled as broken at once, so nothing waits for it.
        default:
            pic->SetStatus(rfppBroken);
            return;
        }
        // Web pictures go through the cache.
        TCacheControl *cache = GetCacheControl();
        if (pic->Status() == rfppDownloading) {
            // A lost request is renewed; a window with pending pictures is left alone.
            if (!cache->GetItemByWHandle(aHandle))
                cache->AddPic(aPicList, Index, aHandle);
            return;
        }
        // A picture that is already initialised needs no lookup and keeps what it has.
        if (pic->getIsInited())
            return;
        if (!cache->DBOpen()) {
            pic->SetStatus(rfppDownloading);
            cache->AddPic(aPicList, Index, aHandle);
            return;
        }
        TBridgeSelect sel(cache->Bridge());
        sel.Open(QStringLiteral("SELECT C_RESULT, C_WIDTH, C_HEIGHT, C_LASTUSED,  C_EXPIRES FROM CACHE WHERE C_URL=?"), {name});
        // A missing row and a row with any result other than 200 are treated alike: the picture is
        // requested again, and the new download replaces the row.
        if (sel.Eof() || sel.FieldInt(0) != 200) {
            pic->SetStatus(rfppDownloading);
            cache->AddPic(aPicList, Index, aHandle);
            return;
        }
        // With a known size the view can be laid out without decoding anything; the pixels are
        // left to LoadRFPictureContent. A row without a size is decoded now, which also writes the
        // size back for the next time.
        if (!sel.FieldNULL(1) && !sel.FieldNULL(2)) {
            pic->SetRealSize(sel.FieldInt(1), sel.FieldInt(2));
            pic->SetStatus(rfppDynamic);
            cache->TouchLastUsed(name, sel.FieldInt(3));
        } else {
            LoadRFPictureContent(aPicList, Index);
        }
    } catch (...) {
        LogException(QStringLiteral("LoadRFPictureFromCache"), std::current_exception());
    }
}

// Decodes the content of a picture at once, whatever its kind, but never starts a download: a web
// picture must already have its row in the table.
void LoadRFPictureContent(TCachePictureList *aPicList, int Index)
{
    if (!aPicList)
        return;
    TCachePicture *pic = aPicList->GetPictureObjByIndex(Index);
    if (!pic)
        return;
    // Broken is the starting assumption, so each early return and each exception below leaves the
    // picture settled. Only SetPictureFrom changes it back.
    pic->SetStatus(rfppBroken);
    try {
        const QString name = pic->Name();
        switch (GetPictureUrlKind(name)) {
        case 1: {
            // A path from received content never reaches the file system.
            if (!aPicList->AllowsLocalFiles())
                return;
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly))
                return;
            int w = 0, h = 0;
            // At most 64 MiB of the file is read; of a longer file the decoder sees only the
            // beginning.
            const QImage image = LoadImageFromStream(f.read(64 * 1024 * 1024), w, h);
            if (!image.isNull())
                SetPictureFrom(pic, image);
            return;
        }
        case 2: {
            TCacheControl *cache = GetCacheControl();
            if (!cache->DBOpen())
                return;
            TBridgeSelect sel(cache->Bridge());
            sel.Open(QStringLiteral("SELECT C_RESULT, C_WIDTH, C_HEIGHT, C_LASTUSED,  C_EXPIRES, C_MIME, C_CONTENT FROM CACHE WHERE C_URL=?"),
                     {name});
            if (sel.Eof() || sel.FieldInt(0) != 200)
                return;
            const bool sizeNull = sel.FieldNULL(1) || sel.FieldNULL(2);
            // A stored size of 0 by 0 marks content that is known not to be a picture, so decoding
            // is not tried. A null size means only that it was never measured.
            if (!sizeNull && sel.FieldInt(1) == 0 && sel.FieldInt(2) == 0)
                return; // not a picture
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            sel.SaveToStream(6, buffer);
            int w = 0, h = 0;
            const QImage image = LoadImageFromStream(buffer.data(), w, h);
            if (image.isNull())
                return;
            SetPictureFrom(pic, image);
            if (sizeNull)
                cache->Bridge()->ExecuteSQL(QStringLiteral("UPDATE CACHE SET C_WIDTH=?, C_HEIGHT=?  WHERE C_URL=?"), QString(), {w, h, name});
            cache->TouchLastUsed(name, sel.FieldInt(3));
            return;
        }
        case 3: {
            TCacheControl *cache = GetCacheControl();
            if (!cache->DBOpen())
                return;
            QString key = name;
            const qsizetype q = key.indexOf(QLatin1Char('?'));
            if (q >= 0)
                key.truncate(q);
            TBridgeSelect sel(cache->Bridge());
            sel.Open(QStringLiteral("SELECT * FROM SEND_ATTACHMENTS WHERE SATT_LOCAL_KEY_URL=?"), {key});
            if (sel.Eof()) {
                Log(QStringLiteral("utLocalBuf:Локальный файл \"") + name + QStringLiteral("\" не найден"));
                return;
            }
            const int column = sel.FieldIndex(name.contains(QLatin1String("preview")) ? QStringLiteral("SATT_PREVIEW")
                                                                                         : QStringLiteral("SATT_CONTENT"));
            // A table without the wanted column leaves the picture broken.
            if (column < 0)
                return;
            QBuffer buffer;
            buffer.open(QIODevice::ReadWrite);
            sel.SaveToStream(column, buffer);
            int w = 0, h = 0;
            const QImage image = LoadImageFromStream(buffer.data(), w, h);
            if (!image.isNull())
                SetPictureFrom(pic, image);
            return;
        }
        case 4: {
            const QImage image = GraphicFromDataUrl(name);
            if (!image.isNull())
                SetPictureFrom(pic, image);
            return;
        }
        default:
            return;
        }
    } catch (...) {
        LogException(QStringLiteral("LoadRFPictureContent"), std::current_exception());
    }
}

// ---------------------------------------------------------------- the downloader

THttpThread::THttpThread(TLifetime &aWaiter) : TThread(aWaiter)
{
    NameForDebugging = QStringLiteral("THttpThread");
}

// The thread uses members of this class, so it must have ended before they are destroyed. A thread
// that never started is not waited for.
THttpThread::~THttpThread()
{
    TerminateNew();
    if (Started())
        WaitFor();
}

void THttpThread::AddUrl(const QString &aUrl)
{
    auto obj = std::make_unique<TUrlObj>();
    obj->FUrl = aUrl;
    AddObj(std::move(obj));
}

// Takes ownership of the request. The signal is set under the same lock as the queue, so a worker
// about to sleep cannot miss it; one wake-up is enough because a single thread waits.
void THttpThread::AddObj(std::unique_ptr<TUrlObj> aUrlObj)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FList.push_back(std::move(aUrlObj));
        FSignalled = true;
    }
    FWorkEvent.notify_one();
}

void THttpThread::TerminateNew()
{
    Terminate();
}

void THttpThread::TerminatedSet()
{
    // Set first, because a running request watches this flag as its stop token.
    FStopping = true;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Wakes a worker that is waiting on an empty queue, which then sees that it is terminated
        // and leaves.
        FSignalled = true;
        if (TWinHTTP *http = FActiveHttp.load())
            http->cancelByUser();
    }
    FWorkEvent.notify_all();
}

void THttpThread::Execute()
{
    while (!Terminated()) {
        try {
            // Shared, because the callback given to the main thread keeps the request and its
            // received bytes alive after this pass of the loop has ended.
            std::shared_ptr<TUrlObj> obj;
            {
                std::unique_lock<std::mutex> g(FLock);
                FWorkEvent.wait(g, [&] { return FSignalled || !FList.empty() || Terminated(); });
                FSignalled = false;
                if (Terminated())
                    return;
                // A signal can outlast the request it was set for, so an empty queue here is
                // normal and the thread goes back to waiting.
                if (FList.empty())
                    continue;
                obj = std::move(FList.front());
                FList.pop_front();
            }
            // Only this form of the address, with its secrets hidden, goes to the log.
            const QString logged = HideUrlSecrets(obj->FUrl);
            Log(QStringLiteral("started: ") + logged);
            obj->FHttp = std::make_unique<TWinHTTP>();
            // Pictures go the way the user's other traffic goes: through the configured proxy.
            obj->FHttp->ApplyConfiguredProxy();
            obj->FHttp->SetStopToken(&FStopping);
            // Only the local copy gets the scheme. The request keeps the address as it was asked
            // for, since pending pictures and table rows are matched by that exact text.
            QString address = obj->FUrl;
            if (address.startsWith(QLatin1String("www.")))
                address.prepend(QStringLiteral("http://"));
            {
                std::lock_guard<std::mutex> g(FLock);
                FActiveHttp = obj->FHttp.get();
            }
            if (Terminated())
                return;
            int error = 0;
            obj->FOk = obj->FHttp->Get(address, &obj->FStream, error, 0);
            // The stop flag is a member of this thread, while the request may live on in the main
            // thread's queue after the thread has gone, so the link is cut here.
            obj->FHttp->SetStopToken(nullptr);
            {
                std::lock_guard<std::mutex> g(FLock);
                FActiveHttp = nullptr;
            }
            if (Terminated())
                return;
            Log(QStringLiteral("done: ") + logged);
            {
                // Requests for the same address queued meanwhile are served by this download.
                std::lock_guard<std::mutex> g(FLock);
                // If the queue holds B, A, B when A finishes, only the two B requests remain, and
                // the first B then removes the second.
                for (auto it = FList.begin(); it != FList.end();)
                    it = (*it)->FUrl == obj->FUrl ? FList.erase(it) : it + 1;
            }
            // Failed downloads are counted and handed over too; the cache needs them to mark the
            // waiting pictures as broken.
            FDoneCount++;
            // Handed to the main thread without waiting for it, so that a main thread that
            // stops this thread never waits on a thread that waits on it.
            if (FOnDone)
                RunOnMain(FOnDoneContext, [done = FOnDone, obj] { done(*obj); });
        } catch (...) {
            LogException(QStringLiteral("cache main thread: "), std::current_exception());
        }
    }
}

// ---------------------------------------------------------------- the cache

TCachePictureList::~TCachePictureList()
{
    // The pending entries point at this list, so they are removed before it disappears. Asking for
    // the current services avoids creating a cache merely to unregister from it.
    if (TSDKUIServices *services = TSDKUIServices::Current(); services && services->PictureCache)
        services->PictureCache->PictureListDestroyed(this);
}

TCacheControl::TCacheControl() = default;

TCacheControl::~TCacheControl()
{
    // Downloads handed over from now on find no cache to go to; then the thread ends.
    FLifetime.Close();
    FThread.reset();
}

Int64 TCacheControl::Now() const
{
    return FClock ? FClock() : QDateTime::currentSecsSinceEpoch();
}

bool TCacheControl::DBOpen() const
{
    return TADOSimpleBridge::GetIsOpened(FBridge);
}

void TCacheControl::TouchLastUsed(const QString &aUrl, Int64 aLastUsed)
{
    const Int64 now = Now();
    // At most one write a day per picture, to keep mere viewing from writing to the table. With a
    // last use of 1000000 nothing is written up to 1086400; from 1086401 on the row is updated.
    if (aLastUsed + 86400 < now)
        FBridge->ExecuteSQL(QStringLiteral("UPDATE CACHE SET C_LASTUSED=? WHERE C_URL=?"), QString(), {static_cast<qint64>(now), aUrl});
}

Int64 TCacheControl::StoredBytes() const
{
    if (!DBOpen())
        return 0;
    // Rows other writers keep (uploaded pictures) may lack C_SIZE: their content counts.
    return FBridge
        ->ExecuteGetOneStr(QStringLiteral("SELECT SUM(COALESCE(C_SIZE, LENGTH(C_CONTENT), 0)) FROM CACHE"), QStringLiteral("0"))
        .toLongLong();
}

// Returns the number of rows removed. A cap of zero or less means no limit, and a total equal to
// the cap is left alone. The kept address is never removed, even when it alone exceeds the cap.
int TCacheControl::EvictToCap(const QString &aKeepUrl)
{
    if (FSizeCap <= 0 || !DBOpen())
        return 0;
    Int64 total = StoredBytes();
    if (total <= FSizeCap)
        return 0;
    // The least recently used first; C_LASTUSED moves once a day, so ties go by the time
    // the row was written.
    std::vector<std::pair<QString, Int64>> victims;
    // Rows are collected until the remaining total fits. With a cap of 100, a total of 130 and
    // oldest rows of 20, 15 and 40, the total falls to 110 and then 95, so two rows go and the
    // third stays. Deleting waits until the walk is over, so the table does not change under the
    // query.
    FBridge->ForEachRow(QStringLiteral("SELECT C_URL, COALESCE(C_SIZE, LENGTH(C_CONTENT), 0) FROM CACHE WHERE C_URL<>? "
                                       "ORDER BY COALESCE(C_LASTUSED, C_CREATED, 0), COALESCE(C_CREATED, 0), C_URL"),
                        {aKeepUrl}, [&](const TBridgeRow &aRow) {
                            victims.emplace_back(aRow.GetStrField(0), aRow.GetStrField(1).toLongLong());
                            total -= victims.back().second;
                            return total > FSizeCap;
                        });
    int removed = 0;
    for (const auto &[url, size] : victims)
        if (FBridge->ExecuteSQL(QStringLiteral("DELETE FROM CACHE WHERE C_URL=?"), QString(), {url}))
            ++removed;
    if (removed > 0)
        Log(QStringLiteral("picture cache: %1 least recently used pictures removed").arg(removed));
    return removed;
}

// Makes one pending entry per call, even for an address already requested; the worker drops
// repeated requests and a finished download serves all entries with its address.
void TCacheControl::AddPic(TCachePictureList *aPicList, int aImgInd, HWND aHandle)
{
    TCachePicture *pic = aPicList ? aPicList->GetPictureObjByIndex(aImgInd) : nullptr;
    if (!pic)
        return;
    auto obj = std::make_unique<TCacheObj>();
    obj->WHandle = aHandle;
    obj->Url = pic->Name();
    obj->FPicList = aPicList;
    obj->FPicInd = aImgInd;
    // Copied because the entry is moved into the list before the address is queued. The entry has
    // to be there first, so that the finished download finds it.
    const QString url = obj->Url;
    FList.push_back(std::move(obj));
    // The thread is created with the first web picture that needs it. Its callback and context are
    // set before it starts, as it reads them without a lock.
    if (!FThread) {
        FThread = std::make_unique<THttpThread>(FLifetime);
        // Finished downloads reach this cache only while it lives.
        FThread->FOnDone = [this](TUrlObj &aObj) { dwImgOnThreadDone(aObj); };
        FThread->FOnDoneContext = FLifetime.Ref();
        FThread->Start();
    }
    FThread->AddUrl(url);
}

// Searches from the newest entry. The pointer is owned by the pending list and is valid only until
// that entry is removed.
TCacheObj *TCacheControl::GetItemByWHandle(HWND aHandle)
{
    for (auto it = FList.rbegin(); it != FList.rend(); ++it)
        if ((*it)->WHandle == aHandle)
            return it->get();
    return nullptr;
}

void TCacheControl::PictureListDestroyed(TCachePictureList *aPicList)
{
    std::erase_if(FList, [&](const std::unique_ptr<TCacheObj> &o) { return o->FPicList == aPicList; });
}

void TCacheControl::Notify(const TCacheObj &aObj)
{
    // Handles 0 and -1 stand for no window, so there is nobody to tell.
    if (aObj.WHandle == 0 || aObj.WHandle == static_cast<HWND>(-1))
        return;
    // The entry being settled is still in the list and has to be skipped. For a window with three
    // pending pictures, the first two calls end here and the third posts the message.
    for (const auto &o : FList)
        if (o.get() != &aObj && o->WHandle == aObj.WHandle)
            return; // the window hears once its last pending picture has settled
    PostMessage(aObj.WHandle, aObj.Msg, aObj.WParam, aObj.LParam);
}

// Settles every pending picture with this address, whether the download succeeded or not. It runs
// on the main thread, handed over by the worker.
void TCacheControl::dwImgOnThreadDone(TUrlObj &aObj)
{
    const QString url = aObj.FUrl;
    bool handled = false;
    // Only a whole body counts: a cut or refused one is no picture to keep.
    if (aObj.FHttp && aObj.FOk && aObj.FHttp->ResponseCode() == 200) {
        try {
            int w = 0, h = 0;
            const QByteArray bytes = aObj.FStream.Bytes();
            const QImage image = LoadImageFromStream(bytes, w, h);
            // Leads to the outer handler, so a body that does not decode is treated like a failed
            // download and is not stored.
            if (image.isNull())
                throw Exception(QStringLiteral("not a picture"));
            if (DBOpen()) {
                // A database error is caught here on its own, so that the picture just decoded
                // still reaches the view.
                try {
                    const qint64 now = Now();
                    const QString insert = QStringLiteral("INSERT INTO CACHE VALUES(?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?)");
                    const TSQLParams params = {url, now, now, now, w, h, static_cast<qint64>(bytes.size()), 200, QString(),
                                               aObj.FHttp->Headers().join(QStringLiteral("\r\n")), bytes};
                    bool duplicate = false;
                    // An insert that adds nothing usually means a row for this address exists, for
                    // example one with another result. It is deleted and the insert tried once
                    // more.
                    if (FBridge->ExecuteSQLC(insert, duplicate, params) <= 0) {
                        FBridge->ExecuteSQL(QStringLiteral("DELETE FROM CACHE WHERE C_URL=?"), QString(), {url});
                        FBridge->ExecuteSQLC(insert, duplicate, params);
                    }
                    // The new row is exempt, so a picture just fetched is not the one that makes
                    // room.
                    EvictToCap(url);
                } catch (...) {
                    LogException(QStringLiteral("dwImgOnThreadDone(..)e: "), std::current_exception());
                }
            }
            bool given = false;
            // Walks backwards so that erasing an entry does not shift those still to be visited;
            // the index is checked again in case the list became shorter during a pass.
            for (qsizetype i = static_cast<qsizetype>(FList.size()) - 1; i >= 0; --i) {
                if (i >= static_cast<qsizetype>(FList.size()) || FList[i]->Url != url)
                    continue;
                TCacheObj &entry = *FList[i];
                if (entry.FPicList) {
                    if (TCachePicture *pic = entry.FPicList->GetPictureObjByIndex(entry.FPicInd)) {
                        // Broken counts as waiting too: a content load during the download finds
                        // no row and marks the picture broken. Any other status is left alone.
                        if (pic->Status() == rfppDownloading || pic->Status() == rfppBroken) {
                            pic->SetStatus(rfppDynamic);
                            // Without a database the others could not load it later: all share it.
                            if (!given || !DBOpen()) {
                                pic->SetPicture(image);
                                given = true;
                            } else {
                                pic->SetRealSize(w, h);
                            }
                        }
                    }
                }
                // Must come before the erase, since the entry passed here is owned by the list.
                Notify(entry);
                FList.erase(FList.begin() + i);
            }
            handled = true;
        } catch (...) {
            LogException(QStringLiteral("TCacheControl.dwImgOnThreadDone"), std::current_exception());
        }
    }
    if (handled)
        return;
    // Also reached when the loop above was interrupted by an exception; entries already settled
    // there are gone, and the rest are settled here. Only pictures still downloading become
    // broken.
    for (qsizetype i = static_cast<qsizetype>(FList.size()) - 1; i >= 0; --i) {
        if (i >= static_cast<qsizetype>(FList.size()) || FList[i]->Url != url)
            continue;
        TCacheObj &entry = *FList[i];
        if (entry.FPicList)
            if (TCachePicture *pic = entry.FPicList->GetPictureObjByIndex(entry.FPicInd))
                if (pic->Status() == rfppDownloading)
                    pic->SetStatus(rfppBroken);
        Notify(entry);
        FList.erase(FList.begin() + i);
    }
}

// Creates the cache on first use. The services own it, so the pointer must not be kept beyond them
// or beyond FreeCacheControl.
TCacheControl *GetCacheControl()
{
    TSDKUIServices &services = TSDKUIServices::Required();
    if (!services.PictureCache)
        services.PictureCache = std::make_unique<TCacheControl>();
    return services.PictureCache.get();
}

// Does nothing when no services are installed. Otherwise it waits for the download thread to end;
// a cache created later starts fresh and needs its bridge set again.
void FreeCacheControl()
{
    if (TSDKUIServices *services = TSDKUIServices::Current())
        services->PictureCache.reset();
}
