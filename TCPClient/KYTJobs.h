#pragma once
// Jobs: every exchange with the server is an object that holds one request, runs one step
// of the protocol in a connection's thread, keeps the answer and the error, and is then
// delivered to its owner on the main thread through the uploader thread.
//
// Jobs are shared objects (std::shared_ptr): the queue, the connection thread running the
// job, the uploader and the owner each hold a reference, so a job dropped from a queue
// while its run step still works on it stays alive until that step has left it. "Freeing"
// a job after delivery means that the delivery road lets go of its reference; an owner
// that wants the job afterwards keeps the pointer it is handed.
#include "TCPClient/JobEvents.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TIdBaseClient;
class TClientContainer;

class TCustomJob : public std::enable_shared_from_this<TCustomJob>
{
public:
    TCustomJob();
    virtual ~TCustomJob();
    TCustomJob(const TCustomJob &) = delete;
    TCustomJob &operator=(const TCustomJob &) = delete;

    // Class name + " uniq_num=" + serial number.
    virtual QString GetReport();
    QString ClassName() const;

    Cardinal UniqNumber() const { return FUniqNumber; }
    TNotifyCallBackEvent OnCallBackJobDone;

private:
    Cardinal FUniqNumber;
};

// Number of jobs alive in the process.
Integer GetLiveJobCount();

class TIdJob : public TCustomJob
{
public:
    explicit TIdJob(TJobNotifyEvent aOnJobDone = nullptr);
    ~TIdJob() override;

    TIdJobPtr SharedSelf() { return std::static_pointer_cast<TIdJob>(shared_from_this()); }

    // Runs the job's step on the connection; the connection thread calls this. While it
    // runs, WaitUntilLeft blocks.
    void Run(TIdBaseClient *aClient);
    // Returns once no thread is inside the job's run step or its done step.
    void WaitUntilLeft();
    // Runs OnAsyncJobDone in the connection thread as a part of the job's run: a drop
    // waits for it as it waits for the run step.
    void RunAsyncDone(const TGetBooleanProc &aGetIsTerminated);
    // The container drops the job while it is the active one. A job whose run step came to
    // its end keeps its own result (the server answered it); one whose request went out
    // without an answer gets ueResultUnknown; any other the given error. While the run step
    // still works, the decision is taken when it leaves.
    void DropWithError(TErrorSender aErrSender, Integer aErrCode);
    // The connection notes each write made while a job's step runs in this thread.
    static void NoteRequestSent();
    // Some bytes of the job's request reached the connection in its last run.
    bool RequestSent() const;

    // The protocol step; every override calls the base first, which notes the start time.
    virtual void RunStep(TIdBaseClient *aClient);
    virtual void ReceiveError(TErrorSender aErrSender, Integer aErrCode);
    void ReceiveException(const std::exception_ptr &E);
    void ReceiveUserError(TUserError aUserError);
    void ClearError();

    QString GetReport() override;
    virtual QString GetCaption();
    virtual void DoAsyncUpload(const TGetBooleanProc &aGetIsTerminated);
    // Delivery on the main thread: the done callbacks of an ordinary job. A received
    // message overrides it to go to the container's consumers.
    virtual void NotifyJobDone(TClientContainer *aContainer, bool &aFreeOnFinish);

    // The answer check after every request: false when aReceived is aExpected; otherwise
    // handles what came instead and returns true.
    bool CheckAnswerCmd(TIdBaseClient *aClient, Byte aReceived, Byte aExpected);

    // --- properties
    TJobNotifyEvent OnJobDone;
    TAsyncNotifyEvent OnAsyncJobDone;
    TAsyncNotifyEvent OnAsyncJobUpload;
    TJobFreeEvent OnFreeEvent;
    Integer Tag = 0;
    Cardinal TagCrd = 0;
    // An object the job owns and frees with itself.
    std::shared_ptr<void> OwnObj;
    QString Description;
    HWND WMUHandle = 0;
    bool DefFreeOnDone = true;

    Cardinal Started() const { return FStarted; }
    Cardinal TickCount() const { return FTickCount; }
    Byte JobCmd() const { return FCmd; }
    void SetJobCmd(Byte aCmd) { FCmd = aCmd; }
    TErrorSender ErrorSender() const;
    Integer ErrorCode() const;
    QString ErrorString() const;

protected:
    Byte FCmd = 0;

private:
    Cardinal FStarted = 0;
    Cardinal FTickCount;

    // The error may be set by the thread that drops the job while its run step is still on
    // the connection thread.
    mutable std::mutex FErrorLock;
    TErrorSender FErrorSender = esNone;
    Integer FErrorCode = 0;
    QString FErrorString;
    // Under FErrorLock: the run step is working, it came to its end, it wrote; a drop that
    // came while it worked.
    bool FRunning = false;
    bool FRunDone = false;
    bool FRequestSent = false;
    bool FDropPending = false;
    TErrorSender FDropSender = esNone;
    Integer FDropCode = 0;
    // This run has answered a server's cmdERR: the server's next cmdERR answers ours and
    // carries one word, not three.
    bool FErrReplySent = false;

    void EndRun(bool aDone);
    void ApplyDropError(TErrorSender aErrSender, Integer aErrCode);

    std::mutex FRunLock;
};

class TJob : public TIdJob
{
public:
    explicit TJob(TJobNotifyEvent aOnJobDone = nullptr);

    TKYTMsgStream &KYTBuf() { return *FKYTBuf; }
    // Size of the job's data for progress displays.
    virtual Cardinal GetJobSize();
    // Reads one sized buffer into aBytes and tells whether it came compressed. A buffer
    // that does not inflate marks the job with the wrong-format error. A length word above
    // the size cap raises EKYTFormatError (the stream cannot be followed any further).
    // aMaxContent bounds what the buffer may hold (-1: the size cap): a plain buffer
    // beyond it, or a compressed one that inflates beyond it, is refused (passed over
    // unread when its length word says so already) with ueDataTooLarge or ueWrongFormat.
    // aReceived, when given, runs as soon as the bytes are in and before they are
    // deciphered (it may send an answer, not read).
    // aWireBytes, when given, gets the bytes the buffer took on the wire.
    bool ReceiveSizedBuf(TIdBaseClient *aClient, QByteArray &aBytes, Int64 aMaxContent = -1,
                         const std::function<void()> &aReceived = {}, Int64 *aWireBytes = nullptr);

private:
    std::unique_ptr<TKYTMsgStream> FKYTBuf;
};

// Jobs run as one unit; by default the group stops at the first member that fails.
class TGroupOfJobs : public TJob
{
public:
    explicit TGroupOfJobs(TJobNotifyEvent aOnJobDone = nullptr);
    // With a done step on the connection thread: once every member has run (or the group
    // stopped at a failure), and before the group goes to the main thread, aOnAsyncJobDone
    // gets the group and the thread's stop question, which a long step asks between its
    // pieces of work (the thread is ending: leave without reporting).
    TGroupOfJobs(TJobNotifyEvent aOnJobDone, TAsyncNotifyEvent aOnAsyncJobDone);

    void AddJob(const TIdJobPtr &aJob);
    TIdJobPtr GetJobByIndex(int Index) const;
    // Moves every member without error, in order, into aList; returns their number.
    int ExtractNoErrorList(std::vector<TIdJobPtr> &aList);

    void RunStep(TIdBaseClient *aClient) override;
    // Stores the error on the group and passes it to the members from LoopID on.
    void ReceiveError(TErrorSender aErrSender, Integer aErrCode) override;
    QString GetReport() override;
    virtual void RunGroupMember(const TIdJobPtr &aJob, TIdBaseClient *aClient);

    int Count() const { return static_cast<int>(FJobList.size()); }
    TIdJobPtr First() const;
    TIdJobPtr FirstNoErrorJob() const;
    QString FirstError() const;
    bool IsAnyErrorInGroup() const;
    Integer CountDoneNoneError() const { return FCountDoneNoneError; }
    Integer LoopID() const { return FLoopID; }
    bool KeepAllNoError = true;

protected:
    // Runs the members from aFrom on, in turn, as the run step does.
    void RunMembersFrom(int aFrom, TIdBaseClient *aClient);

private:
    std::vector<TIdJobPtr> FJobList;
    Integer FLoopID = 0;
    Integer FCountDoneNoneError = 0;
};

// Keep-alive probe: cmdOK out, cmdOK back.
class TKeepConnectJob : public TIdJob
{
public:
    using TIdJob::TIdJob;
    void RunStep(TIdBaseClient *aClient) override;
};

// Ends the session with a reason; the connection thread carries it out.
class TIdDisconnectJob : public TIdJob
{
public:
    using TIdJob::TIdJob;
    Integer DisconnectCode = 0;
};

// The same, followed by a new session.
class TIdDisconnectForReconnectJob : public TIdDisconnectJob
{
public:
    using TIdDisconnectJob::TIdDisconnectJob;
};
