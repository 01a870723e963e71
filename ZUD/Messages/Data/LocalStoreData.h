#pragma once
// Pictures written into a text before they can be uploaded: each waits in SEND_ATTACHMENTS
// of the history database under a local key "localbuf://<table>.<number in hex>.<yyyymmdd>/"
// that the text carries; when the text is sent every key is uploaded once (a key uploaded
// before is replaced without a second upload) and replaced by the server's address, and
// the picture is put into the download cache under that address.
//
// A key is resolved only for a row this client stored for the same table and target (the
// row's place tag): a key met in received or forwarded text names nothing of ours and is
// left unresolved.
//
// Threads: storing on the main thread; sendLocalBuffers on the background queue's worker
// when it uploads for the sending road, on the main thread when every key is uploaded
// already; the waiting variant on the main thread, its steps injected.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TADOSimpleBridge;

// The upload of one JPEG picture to the web interface's file store: the server's address of
// it, or an error text.
class TAttachmentUploader
{
public:
    virtual ~TAttachmentUploader() = default;
    virtual bool Upload(const QByteArray &aJpeg, QString &aUrl, QString &aError) = 0;
};

// Where a picture belongs: the writer's table key ("MSG", "BRD", "MRK", "TSK", "<n>TBL") and
// the element written to.
struct TAttachmentPlace
{
    QString TableKey;
    Integer CatID = 0;
    Integer ElID = 0;
    // "<table>.c<cat>e<el>.image.jpeg"
    QString Tag() const;
};

// True when the text begins with "localbuf://".
bool IsLocalBufUrl(const QString &aText);

class TLocalStoreData
{
public:
    explicit TLocalStoreData(TADOSimpleBridge *aBridge = nullptr);
    void SetBridge(TADOSimpleBridge *aBridge);
    void SetUploader(TAttachmentUploader *aUploader) { FUploader = aUploader; }

    // Creates the table when missing and reads the last number used (1 for an empty table).
    bool init();
    // Stores an encoded picture and its preview; the key, empty on failure (aError says).
    QString StoreAttachment(const TAttachmentPlace &aPlace, const QByteArray &aJpeg, const QByteArray &aPreview,
                            QString &aError);
    // The state of a key: -111 no database, -101 no row (or not this place's), else its
    // response code (0 stored, -1 queued, 200 uploaded) with its server address.
    Integer GetLocalBufState(const QString &aKey, const TAttachmentPlace &aPlace, QString &aServerUrl);
    // Uploads one key unless it is uploaded already.
    bool UploadLocalBuf(const QString &aKey, const TAttachmentPlace &aPlace, QString &aServerUrl, QString &aError);
    // Uploads every queued key (code -1), errors ignored.
    void UploadQueuedLocalBufs();
    // Uploads and replaces every local key of aText; false at the first failure (aText keeps
    // what was replaced so far). aCount: keys replaced.
    bool sendLocalBuffers(QString &aText, const TAttachmentPlace &aPlace, QString &aError, int &aCount);
    // The waiting variant: replaces what is uploaded, queues the rest for aQueueUpload and
    // calls aWaitStep (which waits about 200 ms while the caller's messages are served)
    // until nothing is pending: checks every 1300 ms of steps, gives up after 111000 ms.
    bool syncSendAllImagesWithProcessMessagesIn(QString &aText, const TAttachmentPlace &aPlace, QString &aError,
                                                int &aModCount, const std::function<void()> &aQueueUpload,
                                                const std::function<void()> &aWaitStep);
    // The picture goes into the download cache under its address.
    void doUploadDone(const QByteArray &aJpeg, const QString &aUrl);

    Integer MaxIncrementID() const { return FMaxIncrementID; }

private:
    QString MakeLocalBufKey(const QString &aTableKey);
    // One check pass of the waiting variant; false on an error (aError set).
    bool ReplaceReadyLocalBufs(QString &aText, const TAttachmentPlace &aPlace, QString &aError, bool aFirstPass,
                               int &aPending, int &aCount);

    TADOSimpleBridge *FBridge = nullptr;
    TAttachmentUploader *FUploader = nullptr;
    bool FInited = false;
    Integer FMaxIncrementID = 0;
};

// The keys of a text, each once, in order of first appearance.
QStringList LocalBufKeysOf(const QString &aText);
