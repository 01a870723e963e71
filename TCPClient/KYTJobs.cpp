#include "TCPClient/KYTJobs.h"

#include "SDK/Log.h"
#include "TCPClient/IdBaseClient.h"
#include "platform/Component.h"
#include "platform/DateTime.h"

#include <QtEndian>

#include <atomic>
#include <typeinfo>

namespace {
// The jobs' unique numbers (their log reports) and the count of jobs alive: jobs belong to
// no set (a job may outlive the session that sent it), so both count the process's.
std::atomic<Cardinal> gJobSerial{0}; // static: process-wide (an id of the process)
std::atomic<Integer> gLiveJobs{0};   // static: process-wide (a count of the process)

Cardinal JobTickNow()
{
    return static_cast<Cardinal>(GetTickCount64());
}
} // namespace

Integer GetLiveJobCount()
{
    return gLiveJobs.load();
}

// ---------------------------------------------------------------- TCustomJob

TCustomJob::TCustomJob() : FUniqNumber(gJobSerial.fetch_add(1))
{
    ++gLiveJobs;
}

TCustomJob::~TCustomJob()
{
    --gLiveJobs;
}

QString TCustomJob::ClassName() const
{
    return DemangledTypeName(typeid(*this).name());
}

QString TCustomJob::GetReport()
{
    return ClassName() + QStringLiteral(" uniq_num=") + QString::number(FUniqNumber);
}

// ---------------------------------------------------------------- TIdJob

TIdJob::TIdJob(TJobNotifyEvent aOnJobDone) : OnJobDone(std::move(aOnJobDone)), FTickCount(JobTickNow()) {}

TIdJob::~TIdJob()
{
    if (OnFreeEvent) {
        try {
            OnFreeEvent(this);
        } catch (...) {
            Log(QStringLiteral("TIdJob.Destroy FOnFreeEvent except ") + ExceptionMessage(std::current_exception()));
        }
    }
    try {
        OwnObj.reset();
    } catch (...) {
        Log(QStringLiteral("TIdJob.Destroy FOwnObj.Free except ") + ExceptionMessage(std::current_exception()));
    }
}

namespace {
// The job whose step runs in this thread (a message read in between runs inside another).
thread_local TIdJob *tRunningJob = nullptr; // static: per-thread (the running thread's own job)
} // namespace

void TIdJob::Run(TIdBaseClient *aClient)
{
    std::lock_guard<std::mutex> g(FRunLock);
    {
        std::lock_guard<std::mutex> e(FErrorLock);
        FRunning = true;
        FRunDone = false;
        FRequestSent = false;
        FErrReplySent = false;
    }
    TIdJob *outer = tRunningJob;
    tRunningJob = this;
    try {
        RunStep(aClient);
    } catch (...) {
        tRunningJob = outer;
        EndRun(false);
        throw;
    }
    tRunningJob = outer;
    EndRun(true);
}

void TIdJob::EndRun(bool aDone)
{
    bool apply = false;
    TErrorSender sender = esNone;
    Integer code = 0;
    {
        std::lock_guard<std::mutex> e(FErrorLock);
        FRunning = false;
        FRunDone = aDone;
        if (FDropPending) {
            FDropPending = false;
            apply = !aDone;
            sender = FDropSender;
            code = FDropCode;
        }
    }
    if (apply)
        ApplyDropError(sender, code);
}

void TIdJob::DropWithError(TErrorSender aErrSender, Integer aErrCode)
{
    {
        std::lock_guard<std::mutex> e(FErrorLock);
        if (FRunning) {
            FDropPending = true;
            FDropSender = aErrSender;
            FDropCode = aErrCode;
            return;
        }
        if (FRunDone)
            return;
    }
    ApplyDropError(aErrSender, aErrCode);
}

void TIdJob::ApplyDropError(TErrorSender aErrSender, Integer aErrCode)
{
    // A job that failed on its own keeps what it found: that is what ended the connection.
    if (ErrorCode() != 0)
        return;
    if (RequestSent())
        ReceiveError(esUser, ueResultUnknown);
    else
        ReceiveError(aErrSender, aErrCode);
}

void TIdJob::NoteRequestSent()
{
    if (TIdJob *job = tRunningJob) {
        std::lock_guard<std::mutex> e(job->FErrorLock);
        job->FRequestSent = true;
    }
}

bool TIdJob::RequestSent() const
{
    std::lock_guard<std::mutex> e(FErrorLock);
    return FRequestSent;
}

void TIdJob::WaitUntilLeft()
{
    std::lock_guard<std::mutex> g(FRunLock);
}

void TIdJob::RunAsyncDone(const TGetBooleanProc &aGetIsTerminated)
{
    std::lock_guard<std::mutex> g(FRunLock);
    if (OnAsyncJobDone)
        OnAsyncJobDone(SharedSelf(), aGetIsTerminated);
}

void TIdJob::RunStep(TIdBaseClient *aClient)
{
    FStarted = JobTickNow();
}

void TIdJob::ReceiveError(TErrorSender aErrSender, Integer aErrCode)
{
    QString text;
    try {
        text = GetErrorTextBySender(aErrSender, aErrCode);
    } catch (...) {
        text = SafeFormat(QStringLiteral("При расшифровке ошибки под номером %s%d. Возникла исключительная ситуация \"%s\""),
                          {ErrorSenderName(aErrSender), aErrCode, ExceptionMessage(std::current_exception())});
    }
    std::lock_guard<std::mutex> g(FErrorLock);
    FErrorSender = aErrSender;
    FErrorCode = aErrCode;
    FErrorString = text;
}

void TIdJob::ReceiveException(const std::exception_ptr &E)
{
    const TClassifiedError c = ClassifyException(E);
    ReceiveError(c.Sender, c.Code);
    if (c.Sender == esNone) {
        // Without a code of its own the exception's message is the error's text.
        std::lock_guard<std::mutex> g(FErrorLock);
        if (!c.Message.isEmpty())
            FErrorString = c.Message;
    }
}

void TIdJob::ReceiveUserError(TUserError aUserError)
{
    ReceiveError(esUser, aUserError);
}

void TIdJob::ClearError()
{
    std::lock_guard<std::mutex> g(FErrorLock);
    FErrorSender = esNone;
    FErrorCode = 0;
    FErrorString.clear();
}

TErrorSender TIdJob::ErrorSender() const
{
    std::lock_guard<std::mutex> g(FErrorLock);
    return FErrorSender;
}

Integer TIdJob::ErrorCode() const
{
    std::lock_guard<std::mutex> g(FErrorLock);
    return FErrorCode;
}

QString TIdJob::ErrorString() const
{
    std::lock_guard<std::mutex> g(FErrorLock);
    return FErrorString;
}

QString TIdJob::GetReport()
{
    return TCustomJob::GetReport() + QLatin1Char(' ') + Description + QStringLiteral(" error_code=")
        + QString::number(ErrorCode());
}

QString TIdJob::GetCaption()
{
    // "Class=%s Job=%s errCode=%d", put together directly: every delivered job's log lines
    // carry it.
    return Description + QStringLiteral("Class=") + ClassName() + QStringLiteral(" Job=") + GetCmdName(FCmd)
        + QStringLiteral(" errCode=") + QString::number(ErrorCode());
}

void TIdJob::DoAsyncUpload(const TGetBooleanProc &aGetIsTerminated)
{
    if (OnAsyncJobUpload)
        OnAsyncJobUpload(SharedSelf(), aGetIsTerminated);
}

void TIdJob::NotifyJobDone(TClientContainer *aContainer, bool &aFreeOnFinish)
{
    const TIdJobPtr self = SharedSelf();
    if (OnCallBackJobDone)
        OnCallBackJobDone(self, aFreeOnFinish);
    if (OnJobDone)
        OnJobDone(self);
}

bool TIdJob::CheckAnswerCmd(TIdBaseClient *aClient, Byte aReceived, Byte aExpected)
{
    for (;;) {
        if (aReceived == aExpected)
            return false;
        switch (aReceived) {
        case cmdERR: {
            bool answersOurs = false;
            {
                std::lock_guard<std::mutex> g(FErrorLock);
                answersOurs = FErrReplySent;
            }
            // A server's own cmdERR carries three words, also when the job failed earlier on
            // its side (a chunk that did not inflate); only its answer to the cmdERR we sent
            // carries one. Reading by the job's error would lose the stream.
            if (answersOurs) {
                const Integer code = static_cast<Integer>(aClient->RcvInt(Description));
                std::lock_guard<std::mutex> g(FErrorLock);
                FErrorCode = code;
            } else {
                Byte words[12];
                aClient->RcvBuf(words, sizeof words, Description);
                const Integer w1 = qFromLittleEndian<qint32>(words);
                const Integer w2 = qFromLittleEndian<qint32>(words + 4);
                const Integer w3 = qFromLittleEndian<qint32>(words + 8);
                LogFmt(QStringLiteral("cmdERR: %d _ %d  _ %d expected CMD = %d"), {w1, w2, w3, aExpected});
                ReceiveError(esServer, w1);
                Byte answer[4];
                qToLittleEndian<qint32>(ErrorCode(), answer);
                aClient->SendCMDAndBuf(cmdERR, answer, sizeof answer, Description);
                std::lock_guard<std::mutex> g(FErrorLock);
                FErrReplySent = true;
            }
            return true;
        }
        case cmdEND: {
            const Integer reason = static_cast<Integer>(aClient->RcvInt(Description));
            {
                std::lock_guard<std::mutex> g(FErrorLock);
                FErrorCode = reason;
            }
            throw TEndWorkException(reason);
        }
        case cmdCIPM:
            if (aExpected == cmdOK) {
                Byte record[24];
                aClient->RcvBuf(record, sizeof record, Description);
            } else {
                ReceiveUserError(ueWrongCmd);
            }
            return true;
        case cmdRIPM: {
            // The server pushed a message before answering: take it now and look at the
            // next command. The answer's wait goes on from where it began.
            const Cardinal waitStart = aClient->CmdWaitStart();
            if (!aClient->TakeInterleavedRIPM(waitStart)) {
                ReceiveUserError(ueWrongCmd);
                return true;
            }
            aReceived = aClient->RcvCmdSince(waitStart);
            continue;
        }
        default:
            ReceiveUserError(ueWrongCmd);
            return true;
        }
    }
}

// ---------------------------------------------------------------- TJob

TJob::TJob(TJobNotifyEvent aOnJobDone) : TIdJob(std::move(aOnJobDone)), FKYTBuf(std::make_unique<TKYTMsgStream>()) {}

Cardinal TJob::GetJobSize()
{
    return 1;
}

bool TJob::ReceiveSizedBuf(TIdBaseClient *aClient, QByteArray &aBytes, Int64 aMaxContent,
                           const std::function<void()> &aReceived, Int64 *aWireBytes)
{
    aBytes.clear();
    Cardinal length = aClient->RcvInt(Description);
    const bool compressed = (length & KYT_SIZED_BUF_COMPRESSED) != 0;
    length &= ~KYT_SIZED_BUF_COMPRESSED;
    if (aWireBytes)
        *aWireBytes = 4 + static_cast<Int64>(length);
    if (static_cast<Int64>(length) > GetKYTMaxSizedBuf())
        throw EKYTFormatError(QStringLiteral("Sized buffer of %1 bytes exceeds the limit of %2")
                                  .arg(length)
                                  .arg(GetKYTMaxSizedBuf()));
    // A buffer of a kind with a cap of its own is refused beyond it as it comes, plain or
    // compressed (zlib output of data that does not shrink is a little larger than the
    // data): its bytes are passed over, never held.
    if (aMaxContent >= 0 && static_cast<Int64>(length) > aMaxContent + (compressed ? aMaxContent / 64 + 64 : 0)) {
        aClient->SkipRcvBytes(length, compressed ? QStringLiteral(" compressed") : QString());
        if (aReceived)
            aReceived();
        Log(QStringLiteral("ReceiveSizedBuf: a buffer of %1 bytes exceeds the limit of %2, ").arg(length).arg(aMaxContent)
            + Description);
        ReceiveUserError(ueDataTooLarge);
        return compressed;
    }
    aBytes.resize(static_cast<qsizetype>(length));
    aClient->RcvBufRaw(aBytes.data(), length);
    if (aReceived)
        aReceived();
    aClient->DecipherRcvBuf(aBytes.data(), length, compressed ? QStringLiteral(" compressed") : QString());
    if (compressed) {
        try {
            // An empty content is a valid result: it replaces the compressed bytes too.
            aBytes = InflateSizedBufContent(aBytes, aMaxContent);
        } catch (const EKYTFormatError &e) {
            Log(QStringLiteral("ReceiveSizedBuf: ") + e.Message() + QLatin1Char(' ') + Description);
            ReceiveUserError(ueWrongFormat);
        }
    }
    return compressed;
}

// ---------------------------------------------------------------- TGroupOfJobs

TGroupOfJobs::TGroupOfJobs(TJobNotifyEvent aOnJobDone) : TJob(std::move(aOnJobDone)) {}

TGroupOfJobs::TGroupOfJobs(TJobNotifyEvent aOnJobDone, TAsyncNotifyEvent aOnAsyncJobDone)
    : TJob(std::move(aOnJobDone))
{
    OnAsyncJobDone = std::move(aOnAsyncJobDone);
}

void TGroupOfJobs::AddJob(const TIdJobPtr &aJob)
{
    if (aJob)
        FJobList.push_back(aJob);
}

TIdJobPtr TGroupOfJobs::GetJobByIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FJobList[static_cast<size_t>(Index)];
}

int TGroupOfJobs::ExtractNoErrorList(std::vector<TIdJobPtr> &aList)
{
    int moved = 0;
    for (auto it = FJobList.begin(); it != FJobList.end();) {
        if ((*it)->ErrorCode() == 0) {
            aList.push_back(std::move(*it));
            it = FJobList.erase(it);
            ++moved;
        } else {
            ++it;
        }
    }
    return moved;
}

void TGroupOfJobs::RunGroupMember(const TIdJobPtr &aJob, TIdBaseClient *aClient)
{
    aJob->Run(aClient);
}

void TGroupOfJobs::RunStep(TIdBaseClient *aClient)
{
    TJob::RunStep(aClient);
    RunMembersFrom(0, aClient);
}

void TGroupOfJobs::RunMembersFrom(int aFrom, TIdBaseClient *aClient)
{
    for (int i = aFrom; i < Count(); ++i) {
        FLoopID = i;
        if (!aClient->Connected()) {
            ReceiveError(esUser, ueServerAborted);
            return;
        }
        const TIdJobPtr member = FJobList[static_cast<size_t>(i)];
        try {
            RunGroupMember(member, aClient);
        } catch (...) {
            // A member that failed on its own before it broke the connection off gives the
            // group, and the members that did not run, that failure, which the end of the
            // connection does not replace.
            if (member->ErrorCode() != 0 && ErrorCode() == 0)
                ReceiveError(member->ErrorSender(), member->ErrorCode());
            throw;
        }
        const bool failed = member->ErrorCode() != 0;
        if (!failed)
            ++FCountDoneNoneError;
        if (KeepAllNoError && failed) {
            ++FLoopID;
            ReceiveError(esUser, ueGroupStopped);
            return;
        }
    }
}

void TGroupOfJobs::ReceiveError(TErrorSender aErrSender, Integer aErrCode)
{
    TJob::ReceiveError(aErrSender, aErrCode);
    // The member that was running may have failed on its own first: it keeps its error.
    for (int i = FLoopID < 0 ? 0 : FLoopID; i < Count(); ++i)
        if (FJobList[static_cast<size_t>(i)]->ErrorCode() == 0)
            FJobList[static_cast<size_t>(i)]->ReceiveError(aErrSender, aErrCode);
}

TIdJobPtr TGroupOfJobs::First() const
{
    return FJobList.empty() ? nullptr : FJobList.front();
}

TIdJobPtr TGroupOfJobs::FirstNoErrorJob() const
{
    for (const TIdJobPtr &job : FJobList)
        if (job->ErrorCode() == 0)
            return job;
    return nullptr;
}

QString TGroupOfJobs::FirstError() const
{
    for (const TIdJobPtr &job : FJobList)
        if (job->ErrorCode() != 0)
            return job->ErrorString();
    return ErrorString();
}

bool TGroupOfJobs::IsAnyErrorInGroup() const
{
    if (ErrorCode() != 0)
        return true;
    for (const TIdJobPtr &job : FJobList)
        if (job->ErrorCode() != 0)
            return true;
    return false;
}

QString TGroupOfJobs::GetReport()
{
    QString report = TJob::GetReport() + QStringLiteral("->");
    for (const TIdJobPtr &job : FJobList)
        report += QLatin1Char('\n') + job->GetReport();
    return report + QStringLiteral("\n<-");
}

// ---------------------------------------------------------------- TKeepConnectJob

void TKeepConnectJob::RunStep(TIdBaseClient *aClient)
{
    TIdJob::RunStep(aClient);
    aClient->SendCMD(cmdOK);
    CheckAnswerCmd(aClient, aClient->RcvCmd(), cmdOK);
}
