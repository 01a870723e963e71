/*
 * Drives the picture cache from the outside: lists of picture names go into
 * LoadRFPictureFromCache, and the tests look at what comes back as picture status, image, window
 * message and CACHE row. Inline and local pictures are settled within the call, while web pictures
 * stay downloading until they are fetched from a local HTTP server. The fixture holds the state
 * both sides share: the server counts requests in FHits and waits on FGate, and the cache reads
 * its time from FNow. A test asks for its pictures, waits until WaitingCount is 0, and only then
 * checks results.
 */
#include "SDK/ui/UnitCacheControl.h"

#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/UnitDbBridges.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/Messages.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/TestUtil.h"
#include "tools/testhttps/TestHttpServer.h"
#include "tools/testproxy/TestProxy.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace {

// Encodes a plain red image. The tests count on equal dimensions giving equal bytes: C_SIZE is
// compared with Png(7, 5).size(), and the size cap is set in multiples of it.
QByteArray Png(int aWidth, int aHeight)
{
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes through the pointer, so bytes is declared first and outlives it.
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// Records what the cache tells it. Size and image are kept apart: SetRealSize alone leaves FImage
// null, which is how the tests tell a picture whose size is known from one whose content is
// loaded.
class TTestPicture : public TCachePicture
{
public:
    explicit TTestPicture(QString aName) : FName(std::move(aName)) {}
    TRFPictureStatus Status() const override { return FStatus; }
    void SetStatus(TRFPictureStatus aStatus) override { FStatus = aStatus; }
    QString Name() const override { return FName; }
    int RealWidth() const override { return FW; }
    int RealHeight() const override { return FH; }
    void SetRealSize(int aWidth, int aHeight) override
    {
        FW = aWidth;
        FH = aHeight;
    }
    void SetPicture(const QImage &aImage) override
    {
        // The size follows the image, so a 7x5 image also leaves FW at 7 and FH at 5.
        FImage = aImage;
        SetRealSize(aImage.width(), aImage.height());
    }

    QString FName;
    // The starting value; a picture still showing it after a load was not touched.
    TRFPictureStatus FStatus = rfppStatic;
    int FW = 0, FH = 0;
    QImage FImage;
};

// Owns its pictures for its whole life and never changes their number after construction, so a
// pointer from GetPictureObjByIndex holds until the list is destroyed.
class TTestPictureList : public TCachePictureList
{
public:
    explicit TTestPictureList(const QStringList &aNames, bool aLocal = false) : FLocal(aLocal)
    {
        for (const QString &n : aNames)
            FPics.push_back(std::make_unique<TTestPicture>(n));
    }
    int GetCount() const override { return static_cast<int>(FPics.size()); }
    TCachePicture *GetPictureObjByIndex(int aIndex) override
    {
        // With three names, 0 to 2 give a picture, and -1 or 3 give nullptr. Pic below has no such
        // check, so its index must be in range.
        return aIndex >= 0 && aIndex < GetCount() ? FPics[static_cast<size_t>(aIndex)].get() : nullptr;
    }
    // False unless the constructor is told otherwise; only a list that answers true gets its local
    // paths read.
    bool AllowsLocalFiles() const override { return FLocal; }
    TTestPicture &Pic(int i) { return *FPics[static_cast<size_t>(i)]; }

    std::vector<std::unique_ptr<TTestPicture>> FPics;
    bool FLocal;
};

// A window that counts message 4469.
struct TTestWindow
{
    // Declared before Handle: members are built in this order, so the counter exists before the
    // window can receive a message.
    std::atomic<int> Done{0};
    HWND Handle = AllocateHWnd([this](TMessage &aMsg) {
        if (aMsg.Msg == RF_IMAGES_DONE_MSG)
            Done++;
    });
    // The handler uses this object, so the window is freed in the destructor body, while Done
    // still exists.
    ~TTestWindow() { DeallocateHWnd(Handle); }
};

// Gives each test its own server, database file, services and clock. Members are destroyed in
// reverse order, so FBridge closes the database before FDir removes the folder it lies in.
class CacheControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FServer = std::make_unique<TTestHttpServer>([this](const TTestHttpRequest &aReq, TTestHttpResponse &aResp) {
            {
                // The inner block frees the lock before the wait on the gate, so Hits never blocks
                // on a held request. The count comes first: a held request is already counted.
                std::lock_guard<std::mutex> g(FLock);
                FHits[aReq.Target]++;
            }
            // Held until the test has asked for all its pictures.
            while (!FGate.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Any target that starts with /pic gets the same 7x5 picture, so tests can invent new
            // addresses freely.
            if (aReq.Target.startsWith("/pic")) {
                aResp.AddHeader("Content-Type", "image/png");
                aResp.Body = Png(7, 5);
            } else if (aReq.Target == "/text") {
                aResp.Body = "not a picture";
            } else {
                aResp.Status = 404;
                aResp.Reason = "Not Found";
            }
        });
        FServer->Start();
        // The services come first, because the table and the clock set up below belong to the
        // cache they hold.
        FServices = std::make_unique<TSDKUIServices>();
        FBridge = std::make_unique<TADOSimpleBridge>(FDir.filePath(QStringLiteral("history.db")));
        // If the database does not open, the test body is skipped, but TearDown still runs.
        ASSERT_TRUE(FBridge->TryOpenDB(false));
        InitCacheTable(FBridge.get());
        // Reads FNow at each call, so a test moves time on by adding to the field instead of
        // waiting.
        SetCacheClock([this] { return FNow; });
    }
    void TearDown() override
    {
        // The cache, its thread and its clock go with the services, before the server.
        FServices.reset();
        // The request handler uses FLock, FHits and FGate, so the server goes while these members
        // still exist.
        FServer.reset();
    }
    // Needs a started server, since the port is part of the address. CACHE rows are looked up by
    // this full address, FHits by the path alone.
    QString Url(const char *aPath) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(FServer->Port()).arg(QLatin1String(aPath)); }
    int Hits(const QByteArray &aPath)
    {
        std::lock_guard<std::mutex> g(FLock);
        // A path that was never requested is inserted with 0, so the answer is 0 and not an error.
        return FHits[aPath];
    }
    // The -1 can't be a count, so it can't pass for an expected 0 or 1.
    int Rows(const QString &aUrl) { return FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM CACHE WHERE C_URL=?"), -1, {aUrl}); }

    // The web settings (the proxy) are the foundation set's.
    TSDKServices FSDK;
    QTemporaryDir FDir;
    std::unique_ptr<TADOSimpleBridge> FBridge;
    std::unique_ptr<TTestHttpServer> FServer;
    std::unique_ptr<TSDKUIServices> FServices;
    std::mutex FLock;
    std::map<QByteArray, int> FHits;
    Int64 FNow = 1700000000;
    // Open by default; a test that closes it must open it again, or the request handler never
    // returns.
    std::atomic<bool> FGate{true};
};

} // namespace

TEST(CacheFormats, KindsAndDetection)
{
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("http://a/b.png")), 2);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("https://a/b.png")), 2);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("www.a.ru/b.png")), 2);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("HTTP://a/b.png")), 0);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("localbuf://k?preview")), 3);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("\\\\srv\\share\\a.png")), 1);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("ftp://a/b.png")), 0);
    EXPECT_EQ(GetPictureUrlKind(QStringLiteral("data:image/png;base64,AAAA")), 4);
    // A path is told by its form: the kind is the same whether the file exists or not.
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("there.png"));
    kyttest::WriteAll(existing, Png(1, 1));
    for (const QString &path : {existing, dir.filePath(QStringLiteral("missing.png")), QStringLiteral("C:\\x\\y.png"),
                                QStringLiteral("/no/such/folder/z.png")})
        EXPECT_EQ(GetPictureUrlKind(path), 1) << Str(path);

    // The length is given because the data ends in zero bytes: six letters and two zeros make 8.
    // The second argument limits which formats are reported: 62 and 60 differ only in the bit
    // worth 2, which is 1 << 1, and without it the same GIF gives 0.
    EXPECT_EQ(DetectImageFormat(QByteArray("GIF89a\0\0", 8), 62), 1);
    EXPECT_EQ(DetectImageFormat(QByteArray("GIF89a\0\0", 8), 60), 0);
    EXPECT_EQ(DetectImageFormat("BMxx", 62), 4);
    EXPECT_EQ(DetectImageFormat(QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(10, 0), 62), 2);
    EXPECT_EQ(DetectImageFormat(Png(1, 1), 62), 3);
    // This input and the next differ only in the fifth byte, 1 against 0, and that alone turns the
    // answer from 5 to 0.
    EXPECT_EQ(DetectImageFormat(QByteArray("\0\0\1\0\1\0\0", 7), 62), 5);
    EXPECT_EQ(DetectImageFormat(QByteArray("\0\0\1\0\0\0\0", 7), 62), 0);
    EXPECT_EQ(DetectImageFormat("hello world!", 62), 0);

    const QImage fromData = GraphicFromDataUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(Png(3, 2).toBase64()));
    EXPECT_EQ(fromData.size(), QSize(3, 2));
    EXPECT_TRUE(GraphicFromDataUrl(QStringLiteral("data:text/plain;base64,aGVsbG8=")).isNull());
}

// Inline pictures need no cache: they load where no picture services are installed, while
// a web picture there is left as it was.
TEST(CacheFormats, InlinePicturesLoadWithoutTheCache)
{
    // Checks the precondition: with services left over from elsewhere, the web picture below could
    // be taken up.
    ASSERT_EQ(TSDKUIServices::Current(), nullptr);
    TTestPictureList list({QStringLiteral("data:image/png;base64,") + QString::fromLatin1(Png(3, 2).toBase64()),
                           QStringLiteral("http://127.0.0.1:1/pic")});
    LoadRFPictureFromCache(&list, 0, 0);
    EXPECT_EQ(list.Pic(0).FStatus, rfppDynamic);
    EXPECT_EQ(list.Pic(0).FImage.size(), QSize(3, 2));
    LoadRFPictureFromCache(&list, 1, 0);
    EXPECT_EQ(list.Pic(1).FStatus, rfppStatic);
}

// Three pictures on two addresses: /pic/a is asked for twice and /pic/b once, and this must end in
// two transfers and one message.
TEST_F(CacheControlTest, WebPictureIsFetchedOnceStoredAndTheWindowHearsOnce)
{
    TTestWindow window;
    TTestPictureList list({Url("/pic/a"), Url("/pic/b"), Url("/pic/a")});
    // With the gate closed no download can finish, so all three pictures are seen downloading.
    // Only EXPECTs stand before it opens again: a fatal assertion would leave the test with the
    // handler still looping.
    FGate = false;
    for (int i = 0; i < list.GetCount(); ++i) {
        LoadRFPictureFromCache(&list, i, window.Handle);
        EXPECT_EQ(list.Pic(i).FStatus, rfppDownloading);
    }
    FGate = true;
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }));
    // Messages are handled a little longer, so that a second one would be counted and the 1 below
    // is final.
    kyttest::Pump(50);
    EXPECT_EQ(window.Done.load(), 1);
    EXPECT_EQ(Hits("/pic/a"), 1);
    EXPECT_EQ(Hits("/pic/b"), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.Pic(i).FStatus, rfppDynamic) << i;
        EXPECT_EQ(QSize(list.Pic(i).FW, list.Pic(i).FH), QSize(7, 5)) << i;
    }
    // The same address twice: one picture takes the image, the other only its size.
    EXPECT_NE(list.Pic(0).FImage.isNull(), list.Pic(2).FImage.isNull());

    TBridgeSelect sel(FBridge.get());
    sel.Open(QStringLiteral("SELECT C_CREATED, C_LASTUSED, C_WIDTH, C_HEIGHT, C_SIZE, C_RESULT, C_HEADER FROM CACHE WHERE C_URL=?"), {Url("/pic/a")});
    ASSERT_FALSE(sel.Eof());
    // The time comes from the fixture's clock, so it can be compared exactly.
    EXPECT_EQ(sel.FieldInt(0), 1700000000);
    EXPECT_EQ(sel.FieldInt(2), 7);
    EXPECT_EQ(sel.FieldInt(3), 5);
    EXPECT_EQ(sel.FieldInt(4), Png(7, 5).size());
    EXPECT_EQ(sel.FieldInt(5), 200);
    EXPECT_TRUE(sel.FieldStr(6).contains(QLatin1String("image/png")));

    // A second view is served from CACHE: size at once, content when drawn, no transfer.
    TTestPictureList again({Url("/pic/a")});
    LoadRFPictureFromCache(&again, 0, window.Handle);
    EXPECT_EQ(again.Pic(0).FStatus, rfppDynamic);
    EXPECT_EQ(again.Pic(0).FW, 7);
    // The size comes from the row's columns; the stored bytes are only decoded by
    // LoadRFPictureContent below.
    EXPECT_TRUE(again.Pic(0).FImage.isNull());
    LoadRFPictureContent(&again, 0);
    EXPECT_EQ(again.Pic(0).FImage.size(), QSize(7, 5));
    EXPECT_EQ(Hits("/pic/a"), 1);

    // C_LASTUSED moves at most once a day.
    FNow += 3600;
    LoadRFPictureContent(&again, 0);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT C_LASTUSED FROM CACHE WHERE C_URL=?"), 0, {Url("/pic/a")}), 1700000000);
    // Now 3600 + 86400 = 90000 seconds have passed, more than a day, so C_LASTUSED becomes
    // 1700090000.
    FNow += 86400;
    LoadRFPictureContent(&again, 0);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT C_LASTUSED FROM CACHE WHERE C_URL=?"), 0, {Url("/pic/a")}), FNow);
}

TEST_F(CacheControlTest, FailedOrUndecodableDownloadsBreakThePictureAndStoreNothing)
{
    TTestWindow window;
    TTestPictureList list({Url("/missing"), Url("/text")});
    LoadRFPictureFromCache(&list, 0, window.Handle);
    LoadRFPictureFromCache(&list, 1, window.Handle);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }));
    kyttest::Pump(50);
    EXPECT_EQ(list.Pic(0).FStatus, rfppBroken);
    EXPECT_EQ(list.Pic(1).FStatus, rfppBroken);
    // The message marks the end of the downloads, not their success: it comes although neither
    // brought a picture.
    EXPECT_EQ(window.Done.load(), 1);
    EXPECT_EQ(Rows(Url("/missing")), 0);
    EXPECT_EQ(Rows(Url("/text")), 0);
}

TEST_F(CacheControlTest, DownloadingAgainReplacesTheRow)
{
    const QString url = Url("/pic/r");
    // A row with result 500 doesn't count as a stored picture, so the address is fetched again.
    // One row with 200 afterwards shows that it was replaced and not joined by a second.
    FBridge->ExecuteSQL(QStringLiteral("INSERT INTO CACHE (C_URL, C_RESULT) VALUES (?, 500)"), QString(), {url});
    TTestPictureList list({url});
    LoadRFPictureFromCache(&list, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }));
    EXPECT_EQ(Rows(url), 1);
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT C_RESULT FROM CACHE WHERE C_URL=?"), 0, {url}), 200);
}

TEST_F(CacheControlTest, ClosedViewGetsNothing)
{
    TTestWindow window;
    auto list = std::make_unique<TTestPictureList>(QStringList{Url("/pic/closed")});
    LoadRFPictureFromCache(list.get(), 0, window.Handle);
    list.reset();
    // Checked without any wait: destroying the list must itself take its pictures out of the
    // waiting ones.
    EXPECT_EQ(GetCacheControl()->WaitingCount(), 0);
    // WaitingCount is already 0 and says nothing about the transfer, so the thread's own count
    // shows when it has ended.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->Thread()->DoneCount() == 1; }));
    kyttest::Pump(50);
    EXPECT_EQ(window.Done.load(), 0);
}

TEST_F(CacheControlTest, ReceivedPathsNeverReachTheFileSystem)
{
    const QString file = FDir.filePath(QStringLiteral("local.png"));
    // The file exists and is a valid picture, so a broken status below means the path was refused,
    // not that nothing was found.
    kyttest::WriteAll(file, Png(4, 4));
    const QStringList names = {file, QStringLiteral("\\\\attacker\\share\\x.png"), QStringLiteral("ftp://h/x.png"),
                               QStringLiteral("file://") + file};
    TTestPictureList received(names);
    for (int i = 0; i < names.size(); ++i) {
        LoadRFPictureFromCache(&received, i, 0);
        // There is no wait here: the refusal has to be settled within the call.
        EXPECT_EQ(received.Pic(i).FStatus, rfppBroken) << Str(names[i]);
        EXPECT_TRUE(received.Pic(i).FImage.isNull());
    }
    // The user's own files (a list that allows them) do load.
    TTestPictureList own({file}, true);
    LoadRFPictureFromCache(&own, 0, 0);
    EXPECT_EQ(own.Pic(0).FStatus, rfppDynamic);
    EXPECT_EQ(own.Pic(0).FImage.size(), QSize(4, 4));
    // An inline picture loads at once.
    TTestPictureList inlined({QStringLiteral("data:image/png;base64,") + QString::fromLatin1(Png(2, 2).toBase64())});
    LoadRFPictureFromCache(&inlined, 0, 0);
    EXPECT_EQ(inlined.Pic(0).FStatus, rfppDynamic);
}

TEST_F(CacheControlTest, LocalBufferPicturesComeFromTheAttachmentsBeingSent)
{
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("CREATE TABLE SEND_ATTACHMENTS (SATT_LOCAL_KEY_URL TEXT, SATT_PREVIEW BLOB, SATT_CONTENT BLOB)")));
    // Preview and content differ in size, so the size of the loaded image tells which column it
    // came from.
    ASSERT_TRUE(FBridge->ExecuteSQL(QStringLiteral("INSERT INTO SEND_ATTACHMENTS VALUES (?, ?, ?)"), QString(),
                                    {QStringLiteral("localbuf://k1"), Png(2, 2), Png(9, 9)}));
    TTestPictureList list({QStringLiteral("localbuf://k1?preview=1"), QStringLiteral("localbuf://k1?x"), QStringLiteral("localbuf://none")});
    for (int i = 0; i < 3; ++i)
        LoadRFPictureFromCache(&list, i, 0);
    EXPECT_EQ(list.Pic(0).FImage.size(), QSize(2, 2));
    EXPECT_EQ(list.Pic(1).FImage.size(), QSize(9, 9));
    EXPECT_EQ(list.Pic(2).FStatus, rfppBroken);
}

TEST_F(CacheControlTest, DownloadsGoThroughTheConfiguredProxy)
{
    TTestProxyOptions opt;
    opt.Kind = TTestProxyKind::Socks5;
    TTestProxy proxy(opt);
    // Started before the source is set, because the source reads its port.
    proxy.Start();
    SetWinHTTPProxySource([&] {
        TWinHTTPProxy p;
        p.Server = QStringLiteral("127.0.0.1");
        p.Port = proxy.Port();
        p.Type = ptSocks5;
        return p;
    });
    TTestPictureList list({Url("/pic/proxied")});
    LoadRFPictureFromCache(&list, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }));
    EXPECT_EQ(list.Pic(0).FStatus, rfppDynamic);
    // The status would be the same over a direct connection; only the tunnel count proves the way
    // taken.
    EXPECT_EQ(proxy.TunnelCount(), 1);
}

TEST_F(CacheControlTest, WithoutDatabaseEveryPictureGoesToTheNetwork)
{
    // Takes the database away from the cache. FBridge itself stays open, so Rows can still show
    // that nothing was written to it.
    InitCacheTable(nullptr);
    TTestPictureList list({Url("/pic/n1"), Url("/pic/n1")});
    LoadRFPictureFromCache(&list, 0, 0);
    LoadRFPictureFromCache(&list, 1, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }));
    EXPECT_EQ(list.Pic(0).FImage.size(), QSize(7, 5));
    // Without a row to load from later, both pictures must get the image itself, unlike the
    // repeated address in the first test, where one gets only its size.
    EXPECT_EQ(list.Pic(1).FImage.size(), QSize(7, 5));
    EXPECT_EQ(Rows(Url("/pic/n1")), 0);
}

// CACHE stays under its size cap: the least recently used pictures go first, the one just
// stored stays.
TEST_F(CacheControlTest, LeastRecentlyUsedPicturesGoWhenTheCapIsReached)
{
    // Every picture served has the same size, so a cap of 3 * one holds exactly three.
    const Int64 one = Png(7, 5).size();
    TCacheControl *cache = GetCacheControl();
    cache->SetSizeCap(3 * one);
    TTestWindow window;
    auto fetch = [&](const char *aPath) {
        TTestPictureList list({Url(aPath)});
        LoadRFPictureFromCache(&list, 0, window.Handle);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return cache->WaitingCount() == 0; }));
        // Moves the clock after each picture, so the last-used times differ: 1700000000,
        // 1700000100 and 1700000200 for the first three.
        FNow += 100;
    };
    fetch("/pic/1");
    fetch("/pic/2");
    fetch("/pic/3");
    // A cache that is exactly full loses nothing; pictures go only when the cap is exceeded.
    EXPECT_EQ(cache->StoredBytes(), 3 * one);
    // The first one is used again a day later: the second is now the least recently used.
    FNow += 2 * 86400;
    TTestPictureList reuse({Url("/pic/1")});
    LoadRFPictureFromCache(&reuse, 0, window.Handle);
    EXPECT_EQ(reuse.Pic(0).FStatus, rfppDynamic);
    // A fourth picture would make 4 * one. /pic/1 was just used and /pic/2 is 100 seconds older
    // than /pic/3, so /pic/2 goes.
    fetch("/pic/4");
    EXPECT_EQ(Rows(Url("/pic/2")), 0);
    EXPECT_EQ(Rows(Url("/pic/1")), 1);
    EXPECT_EQ(Rows(Url("/pic/3")), 1);
    EXPECT_EQ(Rows(Url("/pic/4")), 1);
    EXPECT_LE(cache->StoredBytes(), 3 * one);
    // A cap below one picture keeps only the newest.
    cache->SetSizeCap(one / 2);
    fetch("/pic/5");
    EXPECT_EQ(FBridge->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM CACHE"), -1), 1);
    EXPECT_EQ(Rows(Url("/pic/5")), 1);
}

// A picture larger than a download may bring is broken, not stored, and costs no more memory
// than the limit.
TEST_F(CacheControlTest, OversizedDownloadIsCutOffAndNotStored)
{
    TCappedMemoryStream capped(10);
    EXPECT_EQ(capped.Write("12345", 5), 5);
    // 5 + 6 = 11 exceeds 10, so the whole write is refused: it returns 0 and keeps no part of the
    // data.
    EXPECT_EQ(capped.Write("123456", 6), 0);
    EXPECT_EQ(capped.Size(), 5);

    // Replaces the fixture's server by one that sends the same large body for every target. Url
    // must be called after Start, as the port is a new one.
    FServer.reset();
    FServer = std::make_unique<TTestHttpServer>([](const TTestHttpRequest &, TTestHttpResponse &aResp) {
        aResp.AddHeader("Content-Type", "image/png");
        // The body begins with a whole valid picture, so a broken status comes from the length and
        // not from the content.
        aResp.Body = Png(7, 5) + QByteArray(MAX_PICTURE_DOWNLOAD_BYTES, 'x');
    });
    FServer->Start();
    TTestPictureList list({Url("/pic/huge")});
    LoadRFPictureFromCache(&list, 0, 0);
    // The wait limit is raised to 60000 because far more data is sent than in the other tests.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }, 60000));
    EXPECT_EQ(list.Pic(0).FStatus, rfppBroken);
    EXPECT_EQ(Rows(Url("/pic/huge")), 0);
}

// The cache keeps its pictures in the history database it is announced: none before a
// switch, the new user's once it is open.
TEST_F(CacheControlTest, CacheFollowsTheHistoryDatabase)
{
    QTemporaryDir other;
    TADOSimpleBridge next(other.filePath(QStringLiteral("history.db")));
    ASSERT_TRUE(next.TryOpenDB(false));
    SendKYTMessage(RM_DB_READY, 2, 0);
    EXPECT_EQ(GetCacheControl()->Bridge(), nullptr);
    // The cache keeps the announced pointer itself, as Bridge() shows, so the database must stay
    // alive until another is announced or it is taken away.
    SendKYTMessage(RM_DB_READY, 2, reinterpret_cast<LPARAM>(&next));
    EXPECT_EQ(GetCacheControl()->Bridge(), &next);
    // The announcement alone must create the table; nothing has been downloaded into this database
    // yet.
    EXPECT_TRUE(next.ColumnExist(QStringLiteral("CACHE"), QStringLiteral("C_URL")));
    TTestPictureList list({Url("/pic/next")});
    LoadRFPictureFromCache(&list, 0, 0);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return GetCacheControl()->WaitingCount() == 0; }));
    EXPECT_EQ(next.ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM CACHE WHERE C_URL=?"), -1, {Url("/pic/next")}), 1);
    EXPECT_EQ(Rows(Url("/pic/next")), 0);
    // Other announcements leave it alone.
    SendKYTMessage(RM_DB_READY, 1, 0);
    EXPECT_EQ(GetCacheControl()->Bridge(), &next);
    // next is a local and ends before TearDown destroys the services, so the cache has to let go
    // of it here.
    InitCacheTable(nullptr);
}
