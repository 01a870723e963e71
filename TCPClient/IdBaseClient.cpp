#include "TCPClient/IdBaseClient.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "TCPClient/AuthJob.h"
#include "TCPClient/ClientContainer.h"
#include "TCPClient/HttpHeader.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/OnlineJob.h"
#include "TCPClient/TcpByteChannel.h"
#include "TCPClient/UnloadJobThread.h"
#include "platform/DateTime.h"
#include "platform/HttpProxyTunnel.h"
#include "platform/Messages.h"
#include "TCPClient/SessionServices.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

Cardinal TickNow()
{
    return static_cast<Cardinal>(GetTickCount64());
}

} // namespace

TProxyInfo GetProxyInfo()
{
    TSessionServices *set = TSessionServices::Current();
    if (!set)
        return TProxyInfo();
    std::lock_guard<std::mutex> g(set->ProxyLock);
    return *set->ProxyInfo;
}

void SetProxyInfo(const TProxyInfo &aValue)
{
    TSessionServices &set = TSessionServices::Required();
    std::lock_guard<std::mutex> g(set.ProxyLock);
    *set.ProxyInfo = aValue;
}

QString WebSessionLogTag(Cardinal aWebSessionID)
{
    if (aWebSessionID == 0)
        return QStringLiteral("0");
    // A key of this run: the tag cannot be turned back into the id by trying all ids.
    static const QByteArray key = [] {
        QByteArray k(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(k.data()), 4);
        return k;
    }();
    QByteArray data = key;
    data.append(reinterpret_cast<const char *>(&aWebSessionID), sizeof aWebSessionID);
    return QStringLiteral("#")
        + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().left(8));
}

// ---------------------------------------------------------------- TIdBaseClient

TIdBaseClient::TIdBaseClient(TComponent *aOwner, TClientContainer *aContainer)
    : TComponent(aOwner), FOwnerContainer(aContainer ? aContainer : dynamic_cast<TClientContainer *>(aOwner)),
      FCryptObj(std::make_unique<TRC4crypt>())
{
}

TIdBaseClient::~TIdBaseClient()
{
    // Ended before FreeThread waits for the connection thread: what that thread queued on
    // this client is dropped by the wait instead of running on a client being taken apart.
    FLifetime.Close();
    SetContainerDisconnectedEvent(false);
    FreeThread(true);
    {
        std::lock_guard<std::mutex> g(FJobLock);
        FJobList.clear();
        FActiveJob.reset();
    }
    Disconnect();
}

void TIdBaseClient::SetChannel(std::unique_ptr<TKYTByteChannel> aChannel)
{
    std::shared_ptr<TKYTByteChannel> old;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        old = std::move(FChannel);
        FChannel = std::move(aChannel);
    }
    FCryptEnabled = false;
    if (old)
        old->Close();
}

bool TIdBaseClient::Connected()
{
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    return ch && ch->Connected();
}

void TIdBaseClient::Disconnect()
{
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    try {
        if (ch)
            ch->Close();
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" Disconnect except "), std::current_exception());
    }
    FCryptEnabled = false;
}

void TIdBaseClient::DisconnectByUser()
{
    {
        std::lock_guard<std::mutex> g(FThreadLock);
        if (FThread)
            FThread->ExceptAttached = false;
    }
    Disconnect();
}

std::shared_ptr<TKYTByteChannel> TIdBaseClient::ChannelOrRaise()
{
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    if (!ch)
        throw ESocketError(ENOTCONN, GetSocketErrorText(10057), 10057);
    return ch;
}

// ---------------------------------------------------------------- connecting

void TIdBaseClient::FireDisconnected()
{
    Cardinal attempt = 0;
    {
        std::lock_guard<std::mutex> g(FEventLock);
        if (!FDisconnectedAttached || !FOwnerContainer)
            return;
        attempt = FDisconnectedAttempt;
    }
    FOwnerContainer->ReportClientDisconnected(this, attempt);
}

void TIdBaseClient::SetContainerDisconnectedEvent(bool aAttach)
{
    std::lock_guard<std::mutex> g(FEventLock);
    FDisconnectedAttached = aAttach && FOwnerContainer;
    FDisconnectedAttempt = FAttemptId;
}

void TIdBaseClient::TryConnect()
{
    if (Connected())
        Disconnect();
    const TProxyInfo proxy = GetProxyInfo();
    auto owned = std::make_unique<TIdTCPClient>();
    TIdTCPClient *tcp = owned.get();
    tcp->ConnectTimeout = ConnectTimeoutMs;
    tcp->SetOnDisconnected([this] { FireDisconnected(); });
    // The channel is in place before the connect, so that Disconnect from another thread
    // cancels a connect in progress.
    SetChannel(std::make_unique<TTcpByteChannel>(std::move(owned)));
    if (IsStopRequested())
        throw ESocketError(ENOTCONN, GetSocketErrorText(10057), 10057);

    if (proxy.Enabled && proxy.ProxyType == ptHTTPS) {
        THttpTunnelRequest request;
        request.Proxy.Host = proxy.ProxyHost;
        request.Proxy.Port = static_cast<quint16>(proxy.ProxyPort);
        request.Proxy.UseAuth = proxy.ProxyUseAuth;
        request.Proxy.User = proxy.ProxyUser;
        request.Proxy.Password = proxy.ProxyPass;
        request.TargetHost = FHost;
        request.TargetPort = static_cast<quint16>(FPort);
        request.ServerName = ServerName();
        request.DigestAuthorizer = [](const QString &aChallenge, const QString &aUser, const QString &aPassword,
                                      const QString &aMethod, const QString &aUri, int &aAttempt, QString &aAnswer) {
            Integer counter = aAttempt;
            const bool ok =
                MakeDigestAuthorization(aChallenge, aUser, aPassword, counter, aAnswer, QByteArray(), aMethod, aUri);
            aAttempt = counter;
            return ok;
        };
        request.OnLog = [this](const QString &aLine) { DoLogMsg(aLine); };
        const int status = OpenHttpProxyTunnel(*tcp, request);
        if (status != 200)
            throw EInternalErrorGet(QStringLiteral("HTTPS Proxy Error ") + QString::number(status));
        return;
    }
    tcp->SocksInfo = SocksInfo;
    tcp->Connect(FHost, static_cast<quint16>(FPort));
}

bool TIdBaseClient::ConnectAndLogon()
{
    FCryptEnabled = false;
    if (FOwnerContainer)
        SetContainerDisconnectedEvent(false);
    TryConnect();
    if (FOwnerContainer)
        SetContainerDisconnectedEvent(true);

    auto job = std::make_shared<TAuthJob>();
    if (FOwnerContainer) {
        QString pin;
        FOwnerContainer->GetLogonData(job->UserID, job->UserPwd, job->Version, pin);
        job->ServerKeyPin = pin;
    } else {
        job->UserID = static_cast<Cardinal>(UserID);
        job->UserPwd = UserPwd;
        job->Version = 0;
    }
    job->Run(this);
    const Integer code = job->ErrorCode();
    if (code != 0) {
        if (FOwnerContainer)
            FOwnerContainer->ReportLogonFailed(this, FAttemptId, job->ErrorSender(), code);
        if (Connected())
            Disconnect();
        return false;
    }
    FCryptEnabled = FProtocol == KYT_PROTOCOL_VERSION;
    return true;
}

// ---------------------------------------------------------------- receiving

bool TIdBaseClient::WaitForCanRead(Cardinal aTimeOutMs)
{
    // The request went out: the jobs finished before it go on now, while the server works,
    // once enough of them wait or the first has waited long enough (each hand-on wakes the
    // uploader and then the main thread; a stream of answers from a near server costs one
    // wake per few jobs, not one per job).
    TIdClientThread *holder = FHandOverPending.load(std::memory_order_relaxed);
    if (holder && TThread::CurrentThread() != holder)
        holder = nullptr;
    if (holder && holder->HandOverDue()) {
        holder->HandOver();
        holder = nullptr;
    }
    std::shared_ptr<TKYTByteChannel> ch = ChannelOrRaise();
    Cardinal waited = 0;
    for (;;) {
        if (IsStopRequested())
            return false;
        // Jobs still held go on when their time is up, whether or not the answer came.
        const Cardinal step = holder ? holder->HandOverWaitLeft() : KYT_WAIT_STEP_MS;
        if (ch->WaitForData(step))
            return true;
        if (holder) {
            holder->HandOver();
            holder = nullptr;
        }
        waited += step;
        if (waited >= aTimeOutMs)
            return false;
    }
}

Cardinal TIdBaseClient::NowMs()
{
    return Clock ? Clock() : TickNow();
}

void TIdBaseClient::ReadWhole(void *aBuf, size_t aSize, Cardinal aWaitStart, Cardinal aCapStart)
{
    // Every wait is limited by the progress of the read: a byte restarts it. The whole read
    // is limited too: a server that drips its bytes keeps each wait short but may not keep
    // the thread in one read for ever, whatever size it declared.
    std::shared_ptr<TKYTByteChannel> ch = ChannelOrRaise();
    const Cardinal start = aCapStart;
    Cardinal lastProgress = aWaitStart;
    auto *out = static_cast<char *>(aBuf);
    size_t done = 0;
    while (done < aSize) {
        const size_t buffered = ch->InputBufferSize();
        if (buffered == 0) {
            const Cardinal now = NowMs();
            const Int64 idle = static_cast<Cardinal>(now - lastProgress);
            const Int64 whole = static_cast<Cardinal>(now - start);
            const Int64 wait = std::min<Int64>(static_cast<Int64>(ReadTimeOutMs) - idle, static_cast<Int64>(ReadCapMs) - whole);
            if (wait <= 0) {
                // The time is up: only what has come already is still read.
                if (!ch->WaitForData(0))
                    throw TReadTimeOutException();
            } else if (!WaitForCanRead(static_cast<Cardinal>(wait))) {
                throw TReadTimeOutException();
            }
            if (ch->InputBufferSize() == 0) {
                // A channel that cannot say how much it holds reads the rest in one go.
                ch->ReadExact(out + done, aSize - done, static_cast<Cardinal>(std::max<Int64>(wait, 1)));
                return;
            }
            continue;
        }
        const size_t piece = std::min(buffered, aSize - done);
        ch->ReadExact(out + done, piece, ReadTimeOutMs);
        done += piece;
        lastProgress = NowMs();
    }
}

Byte TIdBaseClient::RcvCmd()
{
    return RcvCmdSince(NowMs());
}

Byte TIdBaseClient::RcvCmdSince(Cardinal aWaitStart)
{
    FCmdWaitStart = aWaitStart;
    FCmdWaitStarted = true;
    // Once the wait is over it is over, also when more pushes are already there: a server
    // pushing without end would otherwise hold the answer's wait open for ever.
    if (static_cast<Cardinal>(NowMs() - aWaitStart) >= ReadTimeOutMs)
        throw TReadTimeOutException();
    Byte cmd = 0;
    ReadWhole(&cmd, 1, aWaitStart, NowMs());
    if (FCryptEnabled)
        FCryptObj->Decrypt(&cmd, &cmd, 1);
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("--> ") + GetCmdName(cmd));
    return cmd;
}

Cardinal TIdBaseClient::RcvInt(const QString &aDescription)
{
    Byte bytes[4];
    ReadWhole(bytes, 4, NowMs(), NowMs());
    if (FCryptEnabled)
        FCryptObj->Decrypt(bytes, bytes, 4);
    const Cardinal value = qFromLittleEndian<quint32>(bytes);
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("--> int=") + QString::number(value) + QLatin1Char(' ') + aDescription);
    return value;
}

void TIdBaseClient::RcvBuf(void *Buf, size_t aSize, const QString &aDescription)
{
    RcvBufRaw(Buf, aSize);
    DecipherRcvBuf(Buf, aSize, aDescription);
}

void TIdBaseClient::RcvBufRaw(void *Buf, size_t aSize)
{
    if (aSize > 0)
        ReadWhole(Buf, aSize, NowMs(), NowMs());
}

void TIdBaseClient::SkipRcvBytes(Int64 aCount, const QString &aDescription)
{
    constexpr Int64 kPiece = 64 * 1024;
    QByteArray piece(static_cast<qsizetype>(std::min(aCount, kPiece)), Qt::Uninitialized);
    // One read for the cap, however many pieces it takes.
    const Cardinal start = NowMs();
    for (Int64 left = aCount; left > 0;) {
        const size_t n = static_cast<size_t>(std::min(left, kPiece));
        ReadWhole(piece.data(), n, NowMs(), start);
        if (FCryptEnabled)
            FCryptObj->Decrypt(piece.data(), piece.data(), n);
        left -= static_cast<Int64>(n);
    }
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("--> ") + QString::number(aCount) + QStringLiteral(" bytes passed over") + aDescription);
}

void TIdBaseClient::DecipherRcvBuf(void *Buf, size_t aSize, const QString &aDescription)
{
    if (aSize > 0 && FCryptEnabled)
        FCryptObj->Decrypt(Buf, Buf, aSize);
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("--> ") + QString::number(aSize) + QStringLiteral(" bytes") + aDescription);
}

QByteArray TIdBaseClient::ReadLnNow(Cardinal aTimeOutMs)
{
    return ChannelOrRaise()->ReadLine(aTimeOutMs, KYT_MAX_LINE_LENGTH);
}

size_t TIdBaseClient::InputBufferSize()
{
    return ChannelOrRaise()->InputBufferSize();
}

void TIdBaseClient::CheckForDisconnect()
{
    ChannelOrRaise()->CheckForDisconnect();
}

// ---------------------------------------------------------------- sending

void TIdBaseClient::WriteRaw(const void *aBuf, size_t aCount)
{
    if (aCount > 0) {
        ChannelOrRaise()->Write(aBuf, aCount);
        TIdJob::NoteRequestSent();
    }
}

void TIdBaseClient::WriteOut(const void *aBuf, size_t aCount)
{
    if (aCount == 0)
        return;
    if (!FCryptEnabled) {
        WriteRaw(aBuf, aCount);
        return;
    }
    QByteArray copy(static_cast<const char *>(aBuf), static_cast<qsizetype>(aCount));
    FCryptObj->Encrypt(copy.constData(), copy.data(), aCount);
    WriteRaw(copy.constData(), aCount);
}

void TIdBaseClient::SendCMD(Byte aCmd)
{
    WriteOut(&aCmd, 1);
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("<-- ") + GetCmdName(aCmd));
}

void TIdBaseClient::SendBuf(const void *aBuf, size_t aCount)
{
    WriteOut(aBuf, aCount);
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("<-- ") + QString::number(aCount) + QStringLiteral(" bytes"));
}

void TIdBaseClient::SendCMDAndBuf(Byte aCmd, const void *aBuf, size_t aCount, const QString &aDescription)
{
    if (FCryptEnabled) {
        // One block, so that command and data leave in one write; enciphered where it was
        // put together, and logged as a message stream that begins with its command.
        QByteArray block(static_cast<qsizetype>(aCount) + 1, Qt::Uninitialized);
        block[0] = static_cast<char>(aCmd);
        if (aCount > 0)
            std::memcpy(block.data() + 1, aBuf, aCount);
        FCryptObj->Encrypt(block.constData(), block.data(), static_cast<size_t>(block.size()));
        WriteRaw(block.constData(), static_cast<size_t>(block.size()));
        if (LogMsgWanted())
            DoLogMsg(SafeFormat(QStringLiteral("<-- %s  %d bytes %s"),
                                {GetCmdName(aCmd), static_cast<qlonglong>(block.size()), aDescription}));
        return;
    }
    WriteOut(&aCmd, 1);
    WriteOut(aBuf, aCount);
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("<-- ") + GetCmdName(aCmd) + QLatin1Char(' ') + QString::number(aCount)
             + QStringLiteral(" bytes ") + aDescription);
}

void TIdBaseClient::SendCMDEx4bAndBuf(Byte aCmd, Cardinal aEx4b, const void *aBuf, size_t aCount,
                                      const QString &aDescription)
{
    QByteArray block(5, Qt::Uninitialized);
    block[0] = static_cast<char>(aCmd);
    qToLittleEndian<quint32>(aEx4b, block.data() + 1);
    if (FCryptEnabled) {
        block.append(static_cast<const char *>(aBuf), static_cast<qsizetype>(aCount));
        WriteOut(block.constData(), static_cast<size_t>(block.size()));
    } else {
        WriteOut(block.constData(), 5);
        WriteOut(aBuf, aCount);
    }
    if (LogMsgWanted())
        DoLogMsg(QStringLiteral("<-- ") + GetCmdName(aCmd) + QLatin1Char(' ') + QString::number(aEx4b) + QLatin1Char(' ')
             + QString::number(aCount) + QStringLiteral(" bytes ") + aDescription);
}

void TIdBaseClient::SendStream(TStream &aMemStream)
{
    const Int64 pos = aMemStream.Position();
    aMemStream.SetPosition(0);
    QByteArray all(static_cast<qsizetype>(aMemStream.Size()), Qt::Uninitialized);
    aMemStream.ReadBuffer(all.data(), all.size());
    aMemStream.SetPosition(pos);
    WriteOut(all.constData(), static_cast<size_t>(all.size()));
    if (!LogMsgWanted())
        return;
    if (auto *kyt = dynamic_cast<TKYTMsgStream *>(&aMemStream)) {
        if (kyt->Props() & kytkCmdPresent)
            DoLogMsg(SafeFormat(QStringLiteral("<-- %s  %d bytes %s"),
                                {GetCmdName(kyt->GetCmd()), static_cast<qlonglong>(all.size()), kyt->Descr()}));
        else
            DoLogMsg(QStringLiteral("<-- ") + QString::number(all.size()) + QStringLiteral(" bytes ") + kyt->Descr());
    } else {
        DoLogMsg(QStringLiteral("<-- ") + QString::number(all.size()) + QStringLiteral(" bytes "));
    }
}

// ---------------------------------------------------------------- the job queue

void TIdBaseClient::AddJob(const TIdJobPtr &aJob)
{
    if (!aJob)
        return;
    bool first = false;
    {
        std::lock_guard<std::mutex> g(FJobLock);
        first = FJobList.empty();
        FJobList.push_back(aJob);
    }
    // A queue that held jobs already has woken the thread, or the thread knows of them (it
    // goes on to the next job while any is queued): many jobs queued at once cost one wake.
    if (first)
        NudgeConnectionThread();
}

void TIdBaseClient::AddJobs(const std::vector<TIdJobPtr> &aList)
{
    {
        std::lock_guard<std::mutex> g(FJobLock);
        for (const TIdJobPtr &job : aList)
            if (job)
                FJobList.push_back(job);
    }
    NudgeConnectionThread();
}

void TIdBaseClient::NudgeConnectionThread()
{
    // A connection thread waiting for the server takes the new job at once.
    std::shared_ptr<TKYTByteChannel> ch;
    {
        std::lock_guard<std::mutex> g(FChannelLock);
        ch = FChannel;
    }
    if (ch)
        ch->Nudge();
}

TIdJobPtr TIdBaseClient::TakeFirstJob()
{
    std::lock_guard<std::mutex> g(FJobLock);
    if (FJobList.empty())
        return nullptr;
    TIdJobPtr job = std::move(FJobList.front());
    FJobList.pop_front();
    return job;
}

int TIdBaseClient::QueuedJobCount()
{
    std::lock_guard<std::mutex> g(FJobLock);
    return static_cast<int>(FJobList.size());
}

TIdJobPtr TIdBaseClient::ActiveJob()
{
    std::lock_guard<std::mutex> g(FJobLock);
    return FActiveJob;
}

int TIdBaseClient::JobsCountCrSc()
{
    std::lock_guard<std::mutex> g(FJobLock);
    return FActiveJob ? 1 : static_cast<int>(FJobList.size());
}

void TIdBaseClient::ActivateJobNow(const TIdJobPtr &aJob)
{
    if (!aJob)
        return;
    aJob->Run(this);
    if (OnFinishJob)
        OnFinishJob(aJob);
}

TIdJobPtr TIdBaseClient::TakeNextActiveJob(int &aRemaining)
{
    std::lock_guard<std::mutex> g(FJobLock);
    aRemaining = 0;
    if (FActiveJob || FJobList.empty())
        return nullptr;
    FActiveJob = std::move(FJobList.front());
    FJobList.pop_front();
    aRemaining = static_cast<int>(FJobList.size());
    return FActiveJob;
}

void TIdBaseClient::SetActiveJob(const TIdJobPtr &aJob)
{
    std::lock_guard<std::mutex> g(FJobLock);
    FActiveJob = aJob;
}

bool TIdBaseClient::ReleaseActiveJob(const TIdJobPtr &aJob)
{
    std::lock_guard<std::mutex> g(FJobLock);
    if (FActiveJob != aJob)
        return false;
    FActiveJob.reset();
    return true;
}

void TIdBaseClient::TakeAllJobs(TIdJobPtr &aActive, std::vector<TIdJobPtr> &aQueued)
{
    std::lock_guard<std::mutex> g(FJobLock);
    aActive = std::move(FActiveJob);
    FActiveJob.reset();
    aQueued.assign(std::make_move_iterator(FJobList.begin()), std::make_move_iterator(FJobList.end()));
    FJobList.clear();
}

// ---------------------------------------------------------------- hooks

bool TIdBaseClient::CanLoginAfterHelloRcv(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3)
{
    FWebSessionID = aParam1;
    if (!FOwnerContainer)
        return true;
    if (FOwnerContainer->SetActiveClient(this)) {
        FOwnerContainer->FireHello(aParam1, aParam2, aParam3);
        return true;
    }
    Disconnect();
    return false;
}

TIdJobPtr TIdBaseClient::NewReceiveJob(bool aAnswerImmediately)
{
    auto job = std::make_shared<TRIPMJob>();
    if (FOwnerContainer) {
        // Confirmed only once it is delivered: what the server was told we have, we have.
        job->AnswerImideatly = false;
        job->ConfirmAfterDelivery(this, FAttemptId);
    } else {
        job->AnswerImideatly = aAnswerImmediately;
    }
    return job;
}

TIdJobPtr TIdBaseClient::ReadInterleavedRIPM()
{
    TIdJobPtr job = NewReceiveJob(false);
    if (job)
        job->Run(this);
    return job;
}

bool TIdBaseClient::TakeInterleavedRIPM(Cardinal aAnswerWaitStart)
{
    TIdJobPtr job = ReadInterleavedRIPM();
    if (!job)
        return false;
    if (!FOwnerContainer || !FOwnerContainer->UploaderThread()) {
        AddJob(job);
        return true;
    }
    HandOverReceived(job, aAnswerWaitStart + ReadTimeOutMs);
    return true;
}

void TIdBaseClient::HandOverReceived(const TIdJobPtr &aJob, Cardinal aDeadline)
{
    auto *thread = dynamic_cast<TIdClientThread *>(TThread::CurrentThread());
    if (thread && thread->FClient != this)
        thread = nullptr;
    if (PendingConfirmations() >= static_cast<int>(KYT_MAX_PENDING_CONFIRMATIONS)) {
        // The confirmations go out only after the job that waits: reading on would let
        // them grow without end.
        Log(QStringLiteral("TIdBaseClient: %1 pushed messages wait for their confirmation during one request")
                .arg(PendingConfirmations()));
        throw EKYTUserError(ueDataTooLarge, QStringLiteral("Too many messages pushed during one request"));
    }
    // While the queue for the main thread is full, nothing more is read: the server waits.
    // Not beyond the answer's own time, which the pushes do not lengthen.
    TUnloadJobThread *uploader = FOwnerContainer->UploaderThread();
    auto late = [this, aDeadline] { return static_cast<Integer>(NowMs() - aDeadline) >= 0; };
    uploader->WaitForRoom([&] { return IsStopRequested() || late(); });
    if (!uploader->HasRoom() && !IsStopRequested() && late())
        throw TReadTimeOutException();
    if (!thread) {
        FOwnerContainer->FinishJob(aJob);
        return;
    }
    // Behind what finished before it, and with it: pushes that come during a stream of
    // requests go on a few at a time, as the finished jobs do (see WaitForCanRead).
    thread->Hold(aJob);
    if (thread->HandOverDue())
        thread->HandOver();
}

void TIdBaseClient::QueueConfirmation(Cardinal aAttempt, const QByteArray &aRecords)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> g(FJobLock);
        if (aAttempt == 0 || aAttempt != FAttemptId)
            return;
        first = FConfirmations.isEmpty();
        for (qsizetype pos = 0; pos + CIPM_REC_SIZE <= aRecords.size(); pos += CIPM_REC_SIZE) {
            FConfirmations.append(static_cast<char>(cmdCIPM));
            FConfirmations.append(aRecords.constData() + pos, CIPM_REC_SIZE);
        }
    }
    // Only the first of the waiting ones wakes the thread: it takes them all, and it looks
    // for them again after every wake-up before it waits once more.
    if (first)
        NudgeConnectionThread();
}

int TIdBaseClient::PendingConfirmations()
{
    std::lock_guard<std::mutex> g(FJobLock);
    return static_cast<int>(FConfirmations.size() / (1 + CIPM_REC_SIZE));
}

void TIdBaseClient::FlushConfirmations()
{
    QByteArray frames;
    {
        std::lock_guard<std::mutex> g(FJobLock);
        if (FConfirmations.isEmpty())
            return;
        frames.swap(FConfirmations);
    }
    WriteOut(frames.constData(), static_cast<size_t>(frames.size()));
    if (!LogMsgWanted())
        return;
    for (qsizetype pos = 0; pos + 1 + CIPM_REC_SIZE <= frames.size(); pos += 1 + CIPM_REC_SIZE)
        DoLogMsg(QStringLiteral("<-- ") + GetCmdName(cmdCIPM) + QLatin1Char(' ') + QString::number(CIPM_REC_SIZE)
                 + QStringLiteral(" bytes confirmed ")
                 + QString::number(qFromLittleEndian<quint32>(frames.constData() + pos + 1 + 16)) + QLatin1Char(':')
                 + QString::number(qFromLittleEndian<quint32>(frames.constData() + pos + 1 + 20)));
}

bool TIdBaseClient::IsStopRequested()
{
    if (!FLifetime.IsOpen())
        return true;
    if (auto *thread = dynamic_cast<TIdClientThread *>(TThread::CurrentThread()))
        return thread->Terminated();
    return false;
}

bool TIdBaseClient::LogMsgWanted()
{
    return FOwnerContainer ? FOwnerContainer->HasLog() : LogWanted();
}

void TIdBaseClient::DoLogMsg(const QString &aMsg)
{
    try {
        if (FOwnerContainer)
            FOwnerContainer->DoLog(aMsg);
        else
            Log(FLogName + aMsg);
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" DoLogMsg except "), std::current_exception());
    }
}

QString TIdBaseClient::GetReport()
{
    const Cardinal webSession = FOwnerContainer ? FOwnerContainer->ActiveWebSessionID() : FWebSessionID.load();
    return ServerName() + QLatin1Char(':') + QString::number(FPort) + QStringLiteral(" web_session_id=")
        + WebSessionLogTag(webSession);
}

// ---------------------------------------------------------------- the thread

void TIdBaseClient::CreateThread(Cardinal aAttempt)
{
    TIdJobPtr orphan;
    {
        // Confirmations of the last connection are not sent on this one: the server offers
        // those messages again.
        std::lock_guard<std::mutex> g(FJobLock);
        FConfirmations.clear();
        // The last thread has ended: a job still marked as running is one it left when its
        // connection went under it, after the jobs were dropped. Left in place it would
        // keep the new thread from ever taking a queued job.
        orphan = std::move(FActiveJob);
        FActiveJob.reset();
    }
    if (orphan) {
        Log(GetReport() + QStringLiteral(" a job left running by the last connection is dropped ")
            + orphan->Description);
        orphan->DropWithError(esUser, ueUserAborted);
        if (FOwnerContainer)
            FOwnerContainer->FinishJob(orphan);
        else if (OnFinishJob)
            OnFinishJob(orphan);
    }
    std::lock_guard<std::mutex> g(FThreadLock);
    FAttemptId = aAttempt;
    FFailureHandled = false;
    FThread = std::make_unique<TIdClientThread>(this, aAttempt);
}

void TIdBaseClient::StartThread()
{
    std::lock_guard<std::mutex> g(FThreadLock);
    if (FThread && !FThread->Started())
        FThread->Start();
}

bool TIdBaseClient::HasThread()
{
    std::lock_guard<std::mutex> g(FThreadLock);
    return FThread != nullptr;
}

Cardinal TIdBaseClient::LastWorkTime()
{
    std::lock_guard<std::mutex> g(FThreadLock);
    return FThread ? FThread->LastWorkTime() : 0;
}

void TIdBaseClient::FreeThread(bool aDisconnect)
{
    if (FFreeThreadCount.fetch_add(1) > 0) {
        --FFreeThreadCount;
        return;
    }
    std::unique_ptr<TIdClientThread> thread;
    bool fromItself = false;
    try {
        {
            std::lock_guard<std::mutex> g(FThreadLock);
            if (FThread) {
                FThread->TerminateAttached = false;
                FThread->ExceptAttached = false;
                FThread->Terminate();
                fromItself = TThread::CurrentThread() == FThread.get();
                // The thread cannot free itself while it runs; it stays here and is freed
                // on its terminate event or at the next attempt.
                if (!fromItself)
                    thread = std::move(FThread);
            }
        }
        if (thread) {
            // A read in progress gives up at once when the socket goes.
            if (aDisconnect)
                Disconnect();
            if (thread->Started())
                thread->WaitFor();
            thread.reset();
        }
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" FreeThread.FThread-kill except "), std::current_exception());
    }
    if (aDisconnect) {
        try {
            if (Connected())
                Disconnect();
        } catch (...) {
            LogException(GetReport() + QStringLiteral(" FreeThread.Connected->Disconnect except "),
                         std::current_exception());
        }
        FCryptEnabled = false;
    }
    --FFreeThreadCount;
}

void TIdBaseClient::QueueForAttempt(Cardinal aAttempt, std::function<void()> aProc)
{
    RunOnMain(FLifetime, [this, aAttempt, proc = std::move(aProc)] {
        if (FAttemptId == aAttempt)
            proc();
    });
}

void TIdBaseClient::OnThreadTerminated(Cardinal aAttempt)
{
    std::unique_ptr<TIdClientThread> ended;
    try {
        {
            std::lock_guard<std::mutex> g(FThreadLock);
            if (!FThread || FThread->Attempt() != aAttempt || !FThread->TerminateAttached)
                return;
            ended = std::move(FThread);
        }
        ended->WaitFor();
        ended.reset();
        if (FOwnerContainer)
            FOwnerContainer->HandleClientThreadTerminated(this);
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" OnThreadTerminated except "), std::current_exception());
    }
}

void TIdBaseClient::OnThreadRcvExcept(const std::exception_ptr &E)
{
    if (!FLifetime.IsOpen())
        return;
    try {
        DoLogMsg(GetReport() + QLatin1Char(' ') + ExceptionMessage(E));
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" OnThreadRcvExcept.DoLogMsg except "), std::current_exception());
    }
    const TClassifiedError error = ClassifyException(E);
    if (FOwnerContainer) {
        FOwnerContainer->HandleClientFailure(this, error.Sender, error.Code);
    } else {
        TIdJobPtr active;
        std::vector<TIdJobPtr> queued;
        TakeAllJobs(active, queued);
        if (active)
            queued.insert(queued.begin(), active);
        for (const TIdJobPtr &job : queued) {
            job->ReceiveError(error.Sender, error.Code);
            if (OnFinishJob)
                OnFinishJob(job);
        }
    }
    try {
        std::lock_guard<std::mutex> g(FThreadLock);
        if (FThread) {
            FThread->ExceptAttached = false;
            FThread->Terminate();
        }
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" OnThreadRcvExcept.FThread-kill except "), std::current_exception());
    }
    try {
        if (Connected())
            Disconnect();
    } catch (...) {
        LogException(GetReport() + QStringLiteral(" OnThreadRcvExcept.Connect->Disconnect except "),
                     std::current_exception());
    }
}

// ---------------------------------------------------------------- TIdClientThread

// Waits for itself: the client waits for it also outside its destructor (a new attempt),
// and what it queued for the client runs in that wait; the client closes its lifetime as
// its destructor begins.
TIdClientThread::TIdClientThread(TIdBaseClient *aClient, Cardinal aAttempt)
    : TThread(true), FClient(aClient), FAttempt(aAttempt)
{
    NameForDebugging = QStringLiteral("KYTConnection");
}

TIdClientThread::~TIdClientThread()
{
    Terminate();
    WaitFor();
}

void TIdClientThread::Execute()
{
    try {
        RunLoop();
    } catch (...) {
        FE = std::current_exception();
    }
    // Finished jobs go on before the failure drops the queued ones.
    HandOver();
    if (FE) {
        Log(QStringLiteral("TIdClientThread.Execute except ") + ExceptionMessage(FE));
        ReportException(FE);
    }
    ReportTerminated();
}

void TIdClientThread::ReportException(const std::exception_ptr &E)
{
    if (!ExceptAttached || Terminated())
        return;
    TIdBaseClient *client = FClient;
    const Cardinal attempt = FAttempt;
    client->QueueForAttempt(attempt, [client, E] {
        try {
            {
                // A thread that was stopped, or whose events were detached, reports nothing.
                std::lock_guard<std::mutex> g(client->FThreadLock);
                if (!client->FThread || !client->FThread->ExceptAttached)
                    return;
            }
            client->OnThreadRcvExcept(E);
        } catch (...) {
            LogException(QStringLiteral("TIdClientThread.Execute onException except "), std::current_exception());
        }
    });
}

void TIdClientThread::ReportTerminated()
{
    TIdBaseClient *client = FClient;
    const Cardinal attempt = FAttempt;
    client->QueueForAttempt(attempt, [client, attempt] { client->OnThreadTerminated(attempt); });
}

void TIdClientThread::RunLoop()
{
    FLastWorkTime = TickNow();
    if (!FClient->ConnectAndLogon())
        return;
    if (TClientContainer *container = FClient->OwnerContainer())
        container->DoClientLoggedOn(FClient);

    while (!Terminated()) {
        // Delivered messages are confirmed between jobs.
        FClient->FlushConfirmations();
        // a. the next queued job
        if (!FClient->ActiveJob()) {
            int remaining = 0;
            TIdJobPtr job = FClient->TakeNextActiveJob(remaining);
            if (job) {
                if (auto end = std::dynamic_pointer_cast<TIdDisconnectJob>(job)) {
                    HandOver();
                    if (HandleDisconnectJob(end))
                        return;
                } else {
                    job->Run(FClient);
                    if (Terminated())
                        return;
                    FDeferHandOver = remaining > 0;
                    FinishActiveJob(job);
                    FDeferHandOver = false;
                }
                if (Terminated())
                    return;
                // A closed connection shows at the next job's write or read, or at the
                // idle poll below: no look at the socket between queued jobs.
                if (remaining > 0 && FClient->Connected())
                    continue;
            }
        }
        HandOver();
        if (Terminated())
            return;

        // b. poll for what the server sends on its own
        if (FClient->InputBufferSize() == 0) {
            if (!FClient->ChannelOrRaise()->WaitForDataOrNudge(FClient->PollMs)) {
                // The close of a stop asked for on this side ends the loop as the stop does.
                if (Terminated())
                    return;
                FClient->CheckForDisconnect();
                KeepAliveCheck();
            }
        }

        // c. the commands that came; nothing more is read from a connection closed on this
        // side, whose bytes are no longer deciphered
        while (!Terminated() && FClient->Connected() && FClient->InputBufferSize() > 0) {
            // Under a stream of pushes the confirmations of those delivered go out in
            // between, so that they do not pile up.
            FClient->FlushConfirmations();
            const Byte cmd = FClient->RcvCmd();
            if (cmd == cmdEND) {
                const Integer reason = static_cast<Integer>(FClient->RcvInt());
                throw TEndWorkException(reason);
            }
            if (cmd == cmdRIPM) {
                if (TIdJobPtr job = FClient->NewReceiveJob(true)) {
                    FClient->SetActiveJob(job);
                    job->Run(FClient);
                    FinishActiveJob(job);
                    continue;
                }
            }
            FClient->DoLogMsg(QStringLiteral("Unexpected CMD=") + GetCmdName(cmd));
        }

        // d. a connection closed meanwhile ends the thread
        if (Terminated() || !FClient->Connected())
            return;
    }
}

bool TIdClientThread::HandleDisconnectJob(const std::shared_ptr<TIdDisconnectJob> &aJob)
{
    TClientContainer *container = FClient->OwnerContainer();
    if (!FClient->Connected()) {
        FClient->ReleaseActiveJob(aJob);
        return true;
    }
    const bool forReconnect = dynamic_cast<TIdDisconnectForReconnectJob *>(aJob.get()) != nullptr;
    if (forReconnect && container)
        container->ReportStartNewSessionAfter(FClient, FAttempt, 2000);
    const Integer code = aJob->DisconnectCode;
    if (code == 0 || code == 3 || code == 44) {
        try {
            Byte reason[8] = {};
            qToLittleEndian<qint32>(code, reason);
            FClient->SendCMDAndBuf(cmdEND, reason, sizeof reason, aJob->Description);
        } catch (...) {
            Log(FClient->GetReport() + QStringLiteral(" DisconnectCode=0 except ")
                + ExceptionMessage(std::current_exception()));
        }
        FClient->ReleaseActiveJob(aJob);
        FClient->Disconnect();
        if (!container)
            throw TEndWorkException(code);
        container->ReportDisconnectedByJob(FClient, FAttempt, forReconnect);
        return true;
    }
    // Any other reason is reported to the server and the connection stays.
    Byte report[12] = {};
    qToLittleEndian<qint32>(code, report);
    FClient->SendCMDAndBuf(cmdERR, report, sizeof report, aJob->Description);
    aJob->Run(FClient);
    FinishActiveJob(aJob);
    return false;
}

void TIdClientThread::FinishActiveJob(const TIdJobPtr &aJob)
{
    if (Terminated())
        return;
    try {
        if (aJob->ErrorCode() != 0)
            FClient->DoLogMsg(QStringLiteral("--> ErrorCode =") + aJob->ErrorString() + QLatin1Char(' ')
                              + aJob->Description);
        // A long done step asks between its pieces: the thread ends after it once it was
        // told to, or once the connection was closed (by the user or the server).
        aJob->RunAsyncDone([this] { return Terminated() || FClient->IsStopRequested() || !FClient->Connected(); });
    } catch (...) {
        Log(QStringLiteral("TIdClientThread.FinishActiveJob for ") + FClient->GetReport() + QStringLiteral(" except ")
            + ExceptionMessage(std::current_exception()));
    }
    if (Terminated())
        return;
    // A job that the container dropped meanwhile has been handed on by the container.
    if (FClient->ReleaseActiveJob(aJob)) {
        Hold(aJob);
        // A few jobs may wait for the next request; never many, they hold their answers.
        if (!FDeferHandOver || FHandOver.size() >= 64)
            HandOver();
    }
    FLastWorkTime = TickNow();
}

void TIdClientThread::Hold(const TIdJobPtr &aJob)
{
    if (FHandOver.empty())
        FHandOverSince = TickNow();
    FHandOver.push_back(aJob);
    FClient->FHandOverPending.store(this, std::memory_order_relaxed);
}

bool TIdClientThread::HandOverDue() const
{
    return FHandOver.size() >= kHandOverBatch
        || static_cast<Cardinal>(TickNow() - FHandOverSince) >= kHandOverHoldMs;
}

Cardinal TIdClientThread::HandOverWaitLeft() const
{
    const Cardinal held = static_cast<Cardinal>(TickNow() - FHandOverSince);
    return held >= kHandOverHoldMs ? 1 : kHandOverHoldMs - held;
}

void TIdClientThread::HandOver()
{
    if (FHandOver.empty())
        return;
    FClient->FHandOverPending.store(nullptr, std::memory_order_relaxed);
    std::vector<TIdJobPtr> jobs;
    jobs.swap(FHandOver);
    for (const TIdJobPtr &job : jobs) {
        try {
            if (TClientContainer *container = FClient->OwnerContainer())
                container->FinishJob(job);
            else if (FClient->OnFinishJob)
                FClient->OnFinishJob(job);
        } catch (...) {
            Log(QStringLiteral("TIdClientThread.FinishActiveJob for ") + FClient->GetReport()
                + QStringLiteral(" except ") + ExceptionMessage(std::current_exception()));
        }
    }
}

void TIdClientThread::KeepAliveCheck()
{
    if (Terminated())
        return;
    const Cardinal now = TickNow();
    if (static_cast<Cardinal>(now - FLastWorkTime) <= FClient->KeepAliveIdleMs)
        return;
    FLastWorkTime = now;
    TClientContainer *container = FClient->OwnerContainer();
    if (FClient->Connected() && container && container->KeepConnectionAlive()) {
        FClient->AddJob(std::make_shared<TKeepConnectJob>());
        const Integer counter = ++FIdleCounter;
        PostKYTMessage(RM_KYTCENTER_IDLE, 0, static_cast<LPARAM>(counter));
    }
}
