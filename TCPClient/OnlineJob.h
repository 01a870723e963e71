#pragma once
// Jobs that carry single message records between the client and the server: sending one
// message (cmdSIPM), receiving one that the server pushes (cmdRIPM) and confirming it
// (cmdCIPM), subscribing and unsubscribing online objects, storing a short message,
// deleting messages from the server's history, and sending a prepared buffer. Most of them
// send a command with a buffer and read back the 24-byte confirmation record with the
// server's ids and error code.
//
// A feature may register an upload step for a message type: a received message of that
// type is then processed in the uploader thread, handed to its job's done callback on the
// main thread and announced with application message 3080; it does not reach the online
// session's consumers.
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// Announced for a received message that went through a registered upload step; wParam is
// the message type.
constexpr UINT RM_RIPM_UPLOADED = WM_USER + 2056;

// The confirmation record: after cmdCIPM in both directions.
struct TCIPMRec
{
    Cardinal LocSerID = 0;
    Cardinal LocNumID = 0;
    // The message type; in the server's answer to cmdSIPM the time it gave the message.
    Cardinal mType = 0;
    // 0 accepted, else the server's error code.
    Cardinal eCode = 0;
    Cardinal SerID = 0;
    Cardinal NumID = 0;
};
constexpr int CIPM_REC_SIZE = 24;
// Size of the header of a pushed message, before its content.
constexpr int RIPM_HEADER_SIZE = 24;

// The 24 wire bytes of a confirmation record and back.
QByteArray CIPMRecToBytes(const TCIPMRec &aRec);
TCIPMRec CIPMRecFromBytes(const Byte *aBytes);

// Send a command with a request, then read the confirmation record.
class TOnlineJob : public TJob
{
public:
    TOnlineJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType,
               Cardinal aObjID);

    void RunStep(TIdBaseClient *aClient) override;
    QString GetCaption() override;
    Cardinal GetJobSize() override;

    // Replaces Content by its text (UTF-8 with its mark, or Windows-1251) in the form the
    // rest of the program keeps single-byte texts: Windows-1251.
    void ConvertBOMToStr();
    // The command and the six words of the last confirmation record, for log lines. A report
    // of its own: the job's ordinary report (GetReport) stays the one the logs use.
    QString GetOnlineReport();

    // --- properties
    TCIPMRec cipmRec;
    Cardinal LocSerID = 0;
    Cardinal LocNumID = 0;
    Cardinal SerID = 0;
    Cardinal NumID = 0;
    Cardinal MsgType = 0;
    Cardinal MsgTime = 0;
    QByteArray Content;
    // The container's local session id when the job ran.
    Cardinal LocalSessionId = 0;
    // The object or user the job is about; for a received message the sender.
    Cardinal ObjID = 0;
    // How long the connection waits for this job's answer (0: the connection's read time).
    // A withheld answer ends the connection at that time, so the jobs queued behind this one
    // go on the next connection instead of waiting the whole read time; the job ends with
    // ueResultUnknown.
    Cardinal AnswerTimeOutMs = 0;

protected:
    // The request: a prepared byte buffer, or a prepared stream used instead of it.
    QByteArray FSendBuf;
    std::unique_ptr<TKYTMsgStream> FSendKYTBuf;
    // The request is a sized buffer that may go out compressed.
    bool FCanCompress = false;
};

// One message pushed by the server. The connection creates it on cmdRIPM; it reads the
// message and confirms it with cmdCIPM.
class TRIPMJob : public TOnlineJob
{
public:
    explicit TRIPMJob(TJobNotifyEvent aOnJobDone = nullptr);

    void RunStep(TIdBaseClient *aClient) override;
    // A message that could not be read is not processed further: it was not confirmed, so
    // the server offers it again. One that was read stays deliverable even when a later
    // failure (a lost connection before its turn to be confirmed) gave the job an error.
    void DoAsyncUpload(const TGetBooleanProc &aGetIsTerminated) override;
    // With an upload step: the done callback and application message 3080; without one:
    // the container's consumers.
    void NotifyJobDone(TClientContainer *aContainer, bool &aFreeOnFinish) override;

    // True when the message is the user's own, sent from another machine (the server then
    // puts the recipient into the time-to-live word).
    bool getIsSIPMByMyOtherMachine(Integer aCurrentUserID) const;
    Cardinal UserID() const { return ObjID; }

    // --- properties
    Cardinal TimeAliv = 0;
    Integer MsgSubType = 0;
    Integer MsgBaseType = 0;
    // Confirm as soon as the message is read; off for a message read while another job
    // waits for its answer, which is confirmed when its turn in the queue comes.
    bool AnswerImideatly = true;
    // Set by the consumers that store the message: a message whose storing failed is not
    // confirmed.
    bool DBStored = false;
    bool DBSoringResult = false;

    // The header and content were read intact.
    bool MessageRead() const { return FMessageRead; }

    // Set by a connection of a container when it makes the job: the message is not
    // confirmed when read but once it has been delivered on the main thread (or taken by
    // an owner that keeps it), through the connection aClient while its attempt aAttempt
    // lasts. One that is not delivered is not confirmed, and the server offers it again.
    void ConfirmAfterDelivery(TIdBaseClient *aClient, Cardinal aAttempt);
    bool ConfirmsAfterDelivery() const { return FReadBy != nullptr; }
    // The 24 bytes that confirm the message.
    QByteArray ConfirmationRecord() const;

private:
    void SendConfirmation(TIdBaseClient *aClient);
    // What goes with the confirmation and must happen in the connection thread: the
    // container's hook and the upload step of the message type.
    void PrepareDelivery(TIdBaseClient *aClient);

    bool FMessageRead = false;
    TIdBaseClient *FReadBy = nullptr;
    Cardinal FReadAttempt = 0;
};

// Sends one message to a user or to the server.
class TSIPMJob : public TOnlineJob
{
public:
    TSIPMJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType, Cardinal aUserID,
             const QByteArray &aContent, Cardinal aTTL);
    // The same with the whole content of a stream as the message content.
    TSIPMJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType, Cardinal aUserID,
             TStream &aStream, Cardinal aTTL);

    Cardinal GetJobSize() override;

    Cardinal TTL = 0;
    // Kept on the job for the sending feature.
    QString localContent;
    Integer localOperation = 0;

private:
    void BuildRequest();
};

// Subscribes (cmdSubscribePM) or unsubscribes (cmdUnSubscribePM) one online object.
class TSScrOnlineObj : public TOnlineJob
{
public:
    TSScrOnlineObj(TJobNotifyEvent aOnJobDone, Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType,
                   Cardinal aObjID);
};

// The same for many objects described by a prepared buffer.
class TSScrOnlineObjs : public TOnlineJob
{
public:
    TSScrOnlineObjs(TJobNotifyEvent aOnJobDone, Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID,
                    const QByteArray &aBuf);
};

// Deletes messages, given by their server ids, from the server's history.
class TDelHistoryJob : public TJob
{
public:
    explicit TDelHistoryJob(TJobNotifyEvent aOnJobDone = nullptr);

    void AddMsg(Cardinal aSerID, Cardinal aNumID);
    void RunStep(TIdBaseClient *aClient) override;

    Integer Count() const { return FCount; }
    // The request: a sized buffer of id pairs.
    const QByteArray &Content() const { return FContent; }

private:
    Integer FCount = 0;
    QByteArray FContent;
};

// Sends what the owner wrote into KYTBuf (command byte and data); the answer is a
// confirmation record, a data block (cmdHTTP) appended to KYTBuf, or cmdOK.
class TSendKYTBufJob : public TJob
{
public:
    explicit TSendKYTBufJob(TJobNotifyEvent aOnJobDone = nullptr);

    void RunStep(TIdBaseClient *aClient) override;

    // eCode stays 1 until a confirmation arrives.
    TCIPMRec CipmRec;
    // Free for the owner.
    Integer locNumID = 0;
    Integer locSerID = 0;
};

// Stores a short message on the server (cmdPostInfo).
class TSendShortMsgJob : public TJob
{
public:
    TSendShortMsgJob(TJobNotifyEvent aOnJobDone, Cardinal aLocSer, Cardinal aLocNum, Cardinal aMsgType, Cardinal aTTL,
                     const QByteArray &aBuf);

    void RunStep(TIdBaseClient *aClient) override;

    // Kept for the owner, not sent.
    Cardinal LocSer = 0;
    Cardinal LocNum = 0;
    Cardinal MsgType = 0;
    Cardinal TTL = 0;
    // The length word of the request (high bit set when compressed).
    Cardinal MsgSize() const { return FMsgSize; }
    const QByteArray &SendBuf() const { return FSendBuf; }

private:
    QByteArray FSendBuf;
    Cardinal FMsgSize = 0;
};

struct TRegisteredUploadMethodObject
{
    const void *FOwner = nullptr;
    Cardinal FMsgType = 0;
    TAsyncNotifyEvent FMethod;
};

// Registrations are made and removed on the main thread and looked up in connection
// threads, so the list is used only under its lock.
class TAsyncRipmUploadMethodsRegistrator
{
public:
    void Register(const void *aOwner, Cardinal aMsgType, TAsyncNotifyEvent aMethod)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (const auto &r : FRegisteredMethods)
            if (r.FMsgType == aMsgType)
                return;
        FRegisteredMethods.push_back({aOwner, aMsgType, std::move(aMethod)});
    }

    void UnregisterLast(const void *aOwner)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (auto it = FRegisteredMethods.rbegin(); it != FRegisteredMethods.rend(); ++it) {
            if (it->FOwner == aOwner) {
                FRegisteredMethods.erase(std::next(it).base());
                return;
            }
        }
    }

    TAsyncNotifyEvent Find(Cardinal aMsgType)
    {
        std::lock_guard<std::mutex> g(FLock);
        for (auto it = FRegisteredMethods.rbegin(); it != FRegisteredMethods.rend(); ++it)
            if (it->FMsgType == aMsgType)
                return it->FMethod;
        return nullptr;
    }

private:
    std::mutex FLock;
    std::vector<TRegisteredUploadMethodObject> FRegisteredMethods;
};

// --- upload steps by message type
// An owner registers in its constructor and unregisters in its destructor. The first
// registration of a type stays; later ones for the same type are ignored. Any thread.
void RegisterRipmUploadMethod(const void *Sender, Cardinal aMsgType, TAsyncNotifyEvent aAsyncUploadMethod);
// Removes the most recent registration made by the owner (one per call).
void UnregisterRipmUploadMethods(const void *Sender);
// The step registered for the type, or an empty one.
TAsyncNotifyEvent GetRipmUploadMethod(Cardinal aMsgType);
