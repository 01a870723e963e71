#pragma once
// Bulk requests for stored messages: all short messages of a type since a time, those
// newer than given ids, history ranges, and stored objects by type and id. A request job
// sends a small request, then takes any number of chunks (each a sized buffer that the
// client acknowledges with cmdOK) until the server's cmdOK. The chunks are collected in
// one content stream (a temporary file, or memory when no file can be made) holding a
// sequence of records, each a 28-byte header and its content; the owner reads them after
// delivery, usually in a background thread.
//
// Every reader stays inside the content: a record whose header or length does not fit
// marks the job with the wrong-format error and ends the reading.
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"

#include <QByteArray>

#include <memory>
#include <vector>

// Deletes the content files in the temporary folder that runs killed during a receipt
// left behind (those of receipts still running are kept). Runs once by itself before a
// process's first content file; the program also calls it at its start.
void RemoveStaleReceiptFiles();

// Extended stored-object record: 28 bytes, then the content.
struct TGETPM4
{
    Cardinal allSize = 0; // bytes after this word: 24 + the content length
    Cardinal LocSerID = 0;
    Cardinal LocNumID = 0;
    Cardinal ID = 0;
    Cardinal mType = 0;
    Cardinal timeRecv = 0;
    // 0 with content; 40 not changed since the date asked; 42 no such object.
    Integer status = 0;
};
constexpr int SHORT_MSG_HEADER_SIZE = 28;

// One received record as an object.
class TCustomShortMsgInfo
{
public:
    TCustomShortMsgInfo() = default;
    // Reads a record from the stream's position; a failed read leaves the object as far as
    // it got, and Complete() tells whether the whole record was there.
    static std::unique_ptr<TCustomShortMsgInfo> CreateFromStream(TStream &aStream);
    // The same from aBytes at aPos (moved past what was read), the content a view of those
    // bytes kept alive by aBacking (held in imBacking).
    static std::unique_ptr<TCustomShortMsgInfo> CreateFromView(TByteView aBytes, Int64 &aPos, std::shared_ptr<const void> aBacking);
    // Reads a record from the start of a buffer; aCount gets the record's whole length
    // (allSize + 4), or 0 when the buffer does not hold a whole record.
    TCustomShortMsgInfo(TByteView aBuf, Int64 &aCount);

    bool Complete() const { return FComplete; }

    QByteArray imContent;
    // What imContent points into when it is a view (CreateFromView); empty when it holds its
    // own bytes. A copy of such a content shares the view: it must not outlive this record.
    std::shared_ptr<const void> imBacking;
    Cardinal imSerID = 0;
    Cardinal imNumID = 0;
    Cardinal imUserID = 0;
    Cardinal imMsgType = 0;
    Cardinal imTimeRecv = 0;
    Cardinal imTimeAliv = 0;

private:
    // Takes the header's fields from the aGot bytes read of it; its whole size (allSize),
    // or 0 when the header is cut short.
    Cardinal ReadHeader(const Byte *aHeader, Int64 aGot);

    bool FComplete = false;
};

class TCustomShortMsgJob : public TJob
{
public:
    // aOnJobDone becomes the done callback that may keep the job; aOnProcessRcving is
    // called after each received chunk.
    TCustomShortMsgJob(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving);
    ~TCustomShortMsgJob() override;

    void RunStep(TIdBaseClient *aClient) override;
    QString GetReport() override;
    Cardinal GetJobSize() override;

    // Bytes of content after the read position; 0 without content.
    Int64 CountAvailable();
    // The content's read position.
    Int64 ProgressPosition();
    // The next record: its header into aSipm and its content into aContentStream (emptied
    // first, position 0 afterwards). False when fewer than 28 bytes are left (nothing is
    // read) or the content is not complete.
    bool Read(TRSIPM &aSipm, TStream &aContentStream);
    // The same through a buffered reader; aLength gets the content length.
    bool Read2(TRSIPM &aSipm, TMemoryStream &aContentStream, Int64 &aLength);
    // Every record from the start of the content, appended to aObjList. With aViews, the
    // contents of a receipt kept in a file are views of the file mapped into memory (see
    // imBacking) instead of copies read from it: for a reader that is done with a record's
    // content before it lets the record go.
    void LoadTo(std::vector<std::unique_ptr<TCustomShortMsgInfo>> &aObjList, bool aViews = false);
    // The whole content.
    QByteArray RcvContent();
    Int64 BytesRcv();

    Cardinal GroupMsgType = 0;
    // An id of the owner's choice.
    Cardinal LocID = 0;
    Cardinal SerID() const { return FSerID; }
    Cardinal NumID() const { return FNumID; }
    Cardinal UserID() const { return FUserID; }
    Cardinal MsgType() const { return FMsgType; }
    Cardinal TimeRecv() const { return FTimeRecv; }
    Cardinal TimeAliv() const { return FTimeAliv; }
    Cardinal MsgCount() const { return FMsgCount; }
    bool HasContent() const { return static_cast<bool>(FRcvContent); }

protected:
    // The content stream, or nullptr when nothing was received.
    TStream *Content() { return FRcvContent.get(); }
    // Marks a record that does not fit the content: the job gets the wrong-format error.
    void RecordDoesNotFit(const QString &aWhat);
    // Reads the next stored record's header and content; false at the end of the content
    // or when the record does not fit it (then the job gets the wrong-format error and
    // the rest of the content is skipped).
    bool NextStoredRecord(Byte *aHeader, QByteArray &aContent);

    QByteArray FSendBuf;

private:
    void AppendChunk(const QByteArray &aBytes);
    void CreateContent();
    // Counts the records completed by a chunk's bytes.
    void CountRecords(const QByteArray &aBytes, Cardinal aNow);
    // Fails the receipt, and ends the connection, when it runs beyond its bounds.
    void CheckReceiptBounds(TIdBaseClient *aClient, Int64 aChunkBytes, Cardinal aNow);

    Cardinal FSerID = 0;
    Cardinal FNumID = 0;
    Cardinal FUserID = 0;
    Cardinal FMsgType = 0;
    Cardinal FTimeRecv = 0;
    Cardinal FTimeAliv = 0;
    std::unique_ptr<TStream> FRcvContent;
    // Bytes stored in the content so far (its end while chunks arrive).
    Int64 FRcvBytes = 0;
    std::unique_ptr<TBufStream> FBufReader;
    Cardinal FMsgCount = 0;
    TJobNotifyEvent FOnProcessRcving;
    // A chunk could not be stored whole: nothing more is stored.
    bool FStoreFailed = false;
    // The receipt's progress against its bounds: chunks and bytes as they came, records
    // completed, and when the last one was.
    Int64 FChunkCount = 0;
    Int64 FWireBytes = 0;
    Int64 FRecordsSeen = 0;
    Cardinal FLastRecordAt = 0;
    Int64 FRecordLeft = 0;
    Byte FLengthWord[4] = {};
    int FLengthFill = 0;
};

// Short messages of a type since a time (or, with another command, history by time).
class TShortMsgJobTime : public TCustomShortMsgJob
{
public:
    TShortMsgJobTime(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving, Cardinal aMsgType,
                     Cardinal aMsgTime);
    Cardinal MsgTime = 0;
};

// Short messages of a type after the given ids (or history by number).
class TShortMsgJobNumb : public TCustomShortMsgJob
{
public:
    // aBuf: the owner's (server id, last number id) pairs.
    TShortMsgJobNumb(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving, Cardinal aMsgType,
                     const QByteArray &aBuf);
};

// The same with a minimum time.
class TShortMsgJobNumbAndMinTime : public TCustomShortMsgJob
{
public:
    TShortMsgJobNumbAndMinTime(TNotifyCallBackEvent aOnJobDone, TJobNotifyEvent aOnProcessRcving, Cardinal aMsgType,
                               Cardinal aMinTime, const QByteArray &aBuf);
};

// Stored objects by type and id; the answer holds plain stored records.
class TShortMsgJobRcvStoredObjOffline : public TCustomShortMsgJob
{
public:
    explicit TShortMsgJobRcvStoredObjOffline(TNotifyCallBackEvent aOnJobDone);

    void AddRequest(Cardinal aType, Cardinal aID);
    // True when there is no content or its end is reached (or a record does not fit);
    // otherwise reads the next record into cRec and cContent and returns false.
    bool Eof();

    Integer RequestCount() const { return FRequestCount; }
    TRSIPM cRec;
    QByteArray cContent;

private:
    Integer FRequestCount = 0;
};

// Stored objects by type, id and the date already known; the answer holds extended records
// with a status each.
class TShortMsgJobRcvStoredObjOfflineEx : public TCustomShortMsgJob
{
public:
    TShortMsgJobRcvStoredObjOfflineEx(TNotifyCallBackEvent aOnJobDone, Byte aCmd, Cardinal aLocNumId);
    // cmdGetPM4 with local number id 0.
    static std::shared_ptr<TShortMsgJobRcvStoredObjOfflineEx> CreateSimple(TNotifyCallBackEvent aOnJobDone);

    void AddRequest(Cardinal aType, Cardinal aID, Cardinal aDate);
    bool Eof();

    Integer RequestCount() const { return FRequestCount; }
    TGETPM4 cRec;
    QByteArray cContent;

private:
    Integer FRequestCount = 0;
};
