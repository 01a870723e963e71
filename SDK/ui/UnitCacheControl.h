#pragma once
// The picture cache of the rich views: resolves a picture's name into an image, keeps every
// downloaded web picture in the CACHE table of the user's history database so that it is
// fetched once, downloads missing pictures one after another on a background thread (through
// the user's proxy), and tells each waiting window once when its pictures have settled
// (message 4469).
//
// Picture names mostly come from received content (server pages, attachment lists). Such a
// name is loaded only as a web address (http, https, "www.") or an inline "data:" picture;
// a local or network path is honoured only for picture lists that show the user's own files
// (AllowsLocalFiles), so received content never makes the program read a file.
#include "SDK/UnitWinHTTP.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TADOSimpleBridge;

enum TRFPictureStatus { rfppStatic, rfppDynamic, rfppDownloading, rfppBroken };

// The view's message: lay out again, the pictures have settled (WM_USER + 3445).
constexpr UINT RF_IMAGES_DONE_MSG = 4469;

// One picture of a view, as the cache sees it; the view framework implements it.
class TCachePicture
{
public:
    virtual ~TCachePicture() = default;
    virtual TRFPictureStatus Status() const = 0;
    virtual void SetStatus(TRFPictureStatus aStatus) = 0;
    virtual QString Name() const = 0;
    virtual int RealWidth() const = 0;
    virtual int RealHeight() const = 0;
    virtual void SetRealSize(int aWidth, int aHeight) = 0;
    // Takes the image and sets the real size from it.
    virtual void SetPicture(const QImage &aImage) = 0;
    bool getIsInited() const { return RealWidth() != 0 && RealHeight() != 0; }
};

// The pictures of one view. Its destruction removes every waiting entry of the cache that
// refers to it, so no finished download writes into a freed list.
class TCachePictureList
{
public:
    virtual ~TCachePictureList();
    virtual int GetCount() const = 0;
    // nullptr when out of range.
    virtual TCachePicture *GetPictureObjByIndex(int aIndex) = 0;
    // True only for lists that show the user's own local files (never received content).
    virtual bool AllowsLocalFiles() const { return false; }
};

// 2 web ("http://", "www.", "https://"), 3 attachment being sent ("localbuf://"), 1 a path
// (two backslashes, a name holding ":\", an absolute path), 4 inline "data:" picture, 0
// not loadable. Told by the form of the name alone; the file system is never asked.
int GetPictureUrlKind(const QString &aName);

// Image formats: 1 GIF, 2 JPEG, 3 PNG, 4 BMP, 5 ICO; bits of aFormats: GIF 2, JPEG 4,
// PNG 8, BMP 16, ICO 32 (all: 62).
int DetectImageFormat(const QByteArray &aBytes, int aFormats = 62);
// Decodes a picture of one of those formats; a null image (and sizes 0) when it is none or
// broken, or larger than the decoder allows.
QImage LoadImageFromStream(const QByteArray &aBytes, int &aWidth, int &aHeight);
// A "data:...;base64," picture; a null image for anything else.
QImage GraphicFromDataUrl(const QString &aUrl);

// Makes the bridge the database of the cache (GetCacheControl) and creates CACHE when
// missing; nullptr (or a failed creation) leaves the cache without a database.
void InitCacheTable(TADOSimpleBridge *aBridge);
// The clock of the cache's time stamps (UTC Unix seconds); nullptr restores the system's.
void SetCacheClock(std::function<Int64()> aClock);

void LoadRFPictureFromCache(TCachePictureList *aPicList, int Index, HWND aHandle);
void LoadRFPictureContent(TCachePictureList *aPicList, int Index);

// One waiting picture.
struct TCacheObj
{
    QString Url;
    HWND WHandle = 0;
    UINT Msg = RF_IMAGES_DONE_MSG;
    LPARAM LParam = 0;
    WPARAM WParam = 0;
    TCachePictureList *FPicList = nullptr;
    int FPicInd = -1;
};

// The most a picture download may bring: a longer body is cut off and the picture broken.
constexpr Int64 MAX_PICTURE_DOWNLOAD_BYTES = 32 * 1024 * 1024;
// The size CACHE is kept under by default (the bytes of its pictures).
constexpr Int64 DEFAULT_CACHE_SIZE_CAP = 256 * 1024 * 1024;

// A memory stream that takes no more than its limit: a write beyond it takes nothing.
class TCappedMemoryStream : public TMemoryStream
{
public:
    explicit TCappedMemoryStream(Int64 aLimit) : FLimit(aLimit) {}
    Int64 Write(const void *aBuffer, Int64 aCount) override;

private:
    Int64 FLimit;
};

// One queued download.
struct TUrlObj
{
    QString FUrl;
    std::unique_ptr<TWinHTTP> FHttp;
    TCappedMemoryStream FStream{MAX_PICTURE_DOWNLOAD_BYTES};
    // The transfer brought the whole body with a success status.
    bool FOk = false;
};

class THttpThread : public TThread
{
public:
    // aWaiter: the cache that owns the thread and gets its downloads (FOnDoneContext).
    explicit THttpThread(TLifetime &aWaiter);
    ~THttpThread() override;

    void AddUrl(const QString &aUrl);
    void AddObj(std::unique_ptr<TUrlObj> aUrlObj);
    void TerminateNew();
    // Runs in the main thread with each finished download, while FOnDoneContext lives.
    TEvent<TUrlObj &> FOnDone;
    TLifetime::TRef FOnDoneContext;
    // Downloads done so far (for tests and the log).
    int DoneCount() const { return FDoneCount.load(); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    std::mutex FLock;
    std::condition_variable FWorkEvent;
    bool FSignalled = false;
    std::deque<std::unique_ptr<TUrlObj>> FList;
    std::atomic<int> FDoneCount{0};
    // The transfer running now, stopped when the thread is told to end.
    std::atomic<TWinHTTP *> FActiveHttp{nullptr};
    // Set when the thread is told to end: stops a transfer at any point of it.
    std::atomic<bool> FStopping{false};
};

class TCacheControl
{
public:
    TCacheControl();
    ~TCacheControl();

    void AddPic(TCachePictureList *aPicList, int aImgInd, HWND aHandle);
    // The last waiting picture of the window, or nullptr.
    TCacheObj *GetItemByWHandle(HWND aHandle);
    // Forgets every waiting entry of a list being destroyed.
    void PictureListDestroyed(TCachePictureList *aPicList);
    int WaitingCount() const { return static_cast<int>(FList.size()); }
    THttpThread *Thread() const { return FThread.get(); }

    // The database of cached pictures (InitCacheTable sets it), and the clock of its time
    // stamps (UTC Unix seconds; the system's unless set).
    TADOSimpleBridge *Bridge() const { return FBridge; }
    void SetBridge(TADOSimpleBridge *aBridge) { FBridge = aBridge; }
    void SetClock(std::function<Int64()> aClock) { FClock = std::move(aClock); }
    Int64 Now() const;
    bool DBOpen() const;
    // Writes C_LASTUSED at most once a day.
    void TouchLastUsed(const QString &aUrl, Int64 aLastUsed);
    // The bytes the pictures of CACHE may take; beyond it the least recently used rows go
    // (the row just stored stays). 0 or less: no limit.
    Int64 SizeCap() const { return FSizeCap; }
    void SetSizeCap(Int64 aBytes) { FSizeCap = aBytes; }
    // Deletes rows by last use (oldest first) until CACHE is within the cap, keeping
    // aKeepUrl; returns how many went.
    int EvictToCap(const QString &aKeepUrl = QString());
    // The bytes the pictures of CACHE take.
    Int64 StoredBytes() const;

private:
    void dwImgOnThreadDone(TUrlObj &aObj);
    void Notify(const TCacheObj &aObj);

    // None before InitCacheTable or after a failed table creation.
    TADOSimpleBridge *FBridge = nullptr;
    std::function<Int64()> FClock;
    Int64 FSizeCap = DEFAULT_CACHE_SIZE_CAP;
    std::vector<std::unique_ptr<TCacheObj>> FList;
    std::unique_ptr<THttpThread> FThread;
    TLifetime FLifetime;
};

// The picture cache of the installed foundation UI services (SDK/ui/SDKUIServices.h),
// made on first use; raises when none are installed.
TCacheControl *GetCacheControl();
// Frees the cache and stops its thread (the services do it when they end).
void FreeCacheControl();
