#pragma once
// One connection to one server: the byte channel, the session cipher, the job queue, the
// primitives that receive and send command bytes, integers and buffers with time-outs,
// logging and enciphering, and the thread that drives the connection: it connects
// (directly, through a SOCKS proxy or through an HTTP CONNECT tunnel), logs on, then runs
// queued jobs one at a time and polls the socket for commands the server sends on its own.
//
// The same class serves without a container as a plain line-oriented TCP client: the
// caller connects, sends and reads lines from its own thread, with no logon or cipher.
#include "TCPClient/KYTByteChannel.h"
#include "TCPClient/KYTCrypt.h"
#include "TCPClient/KYTMsgStream.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/JobEvents.h"
#include "platform/Component.h"
#include "platform/MainThread.h"
#include "platform/ProxyType.h"
#include "platform/TcpClient.h"
#include "platform/Thread.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TStream;
class TClientContainer;
class TIdClientThread;
class TIdDisconnectJob;

constexpr Integer KYT_PROTOCOL_VERSION = 770;
// Every read after the greeting waits this long for its bytes.
constexpr Cardinal KYT_READ_TIMEOUT_MS = 65000;
// The logon waits this long for the server's greeting.
constexpr Cardinal KYT_HELLO_TIMEOUT_MS = 60000;
// WaitForCanRead looks for data and for a stop request in steps of this length.
constexpr Cardinal KYT_WAIT_STEP_MS = 50;
// The connection thread looks for commands from the server this often while idle.
constexpr Cardinal KYT_POLL_MS = 40;
// An idle connection that may be kept alive is probed after more than this time.
constexpr Cardinal KYT_KEEP_ALIVE_IDLE_MS = 20000;
// Longest line ReadLnNow accepts.
constexpr size_t KYT_MAX_LINE_LENGTH = 65536;
// A read fails when no byte came for the read time-out; however steadily its bytes come,
// one whole read (a command, a length word, a buffer) may not take longer than this: a
// server that drips the bytes of a large declaration cannot hold the connection, and the
// jobs queued behind the read, for long. 8 MB, the most a message or a chunk may hold,
// needs 46 KB/s to arrive in time.
constexpr Cardinal KYT_READ_CAP_MS = 180000;
// Bounds of one bulk receipt besides its bytes (KYT_MAX_RECEIPT_SIZE): the chunks it may
// take, and how long it may go on without completing a record (as long as one read may
// take, the most one chunk of a large record needs).
constexpr Int64 KYT_MAX_RECEIPT_CHUNKS = 262144;
constexpr Cardinal KYT_RECEIPT_IDLE_MS = KYT_READ_CAP_MS;
// Confirmations of delivered messages wait for the connection thread between two jobs; a
// server that pushes more than this while one request waits for its answer is cut off.
constexpr size_t KYT_MAX_PENDING_CONFIRMATIONS = 65536;

// ---------------------------------------------------------------- proxy settings


// How the server connection reaches its servers. The session set holds one (not enabled at
// start); the application shell fills it from the connection settings.
class TProxyInfo
{
public:
    bool Enabled = false;
    bool ProxyUseAuth = false;
    Cardinal ProxyPort = 0;
    QString ProxyHost;
    QString ProxyUser;
    QString ProxyPass;
    TProxyType ProxyType = ptSocks5;
};

// A copy of the session set's proxy settings (not enabled with no set); any thread. Setting
// them needs a set.
TProxyInfo GetProxyInfo();
void SetProxyInfo(const TProxyInfo &aValue);

// A short tag that stands for a web session id in log lines: the id opens web-interface
// pages, so the log never carries it. Equal ids give equal tags within one run; 0 stays "0".
QString WebSessionLogTag(Cardinal aWebSessionID);

// ---------------------------------------------------------------- the connection

class TIdBaseClient : public TComponent
{
public:
    // aContainer (or a container as owner) makes this one of the container's connections.
    explicit TIdBaseClient(TComponent *aOwner = nullptr, TClientContainer *aContainer = nullptr);
    // Stops the thread, closes the socket and lets go of the queued jobs undelivered.
    ~TIdBaseClient() override;

    TClientContainer *OwnerContainer() const { return FOwnerContainer; }

    // --- the channel
    // Takes the open channel of a new connection; the session cipher starts switched off.
    void SetChannel(std::unique_ptr<TKYTByteChannel> aChannel);
    bool Connected();
    // Closes the socket; the cipher is switched off in every case.
    void Disconnect();
    // Detaches the thread's exception event, then closes the socket: a failure that the
    // close causes in the thread is not reported as a lost connection.
    void DisconnectByUser();
    // Opens a new connection to the server: through the HTTP CONNECT tunnel when the proxy
    // settings say so, otherwise directly or through the SOCKS settings that the container
    // gave. Raises on failure.
    void TryConnect();
    // Connects and logs on, in the connection thread. A failed logon is reported to the
    // container and the socket closed; the result tells whether the logon succeeded.
    bool ConnectAndLogon();

    // --- the session cipher (its key and handle outlive each connection)
    TRC4crypt &CryptObj() { return *FCryptObj; }
    bool IsCryptEnabled() const { return FCryptEnabled; }
    void SetCryptEnabled(bool aValue) { FCryptEnabled = aValue; }

    // --- receiving: each fails with TReadTimeOutException when no byte came for
    // ReadTimeOutMs or the whole read took ReadCapMs, and deciphers when the cipher is on.
    Byte RcvCmd();
    // A command whose wait began at aWaitStart (NowMs): the wait for an answer goes on across
    // the messages the server pushed meanwhile, which do not restart it.
    Byte RcvCmdSince(Cardinal aWaitStart);
    // When the wait of the last command read began (now, before the first).
    Cardinal CmdWaitStart() { return FCmdWaitStarted ? FCmdWaitStart.load() : NowMs(); }
    Cardinal RcvInt(const QString &aDescription = QString());
    void RcvBuf(void *Buf, size_t aSize, const QString &aDescription = QString());
    // RcvBuf in two steps, for a reader that answers before it looks at the bytes (the
    // sender prepares its next piece meanwhile): the bytes as they come, then deciphered.
    // Nothing else may be read in between.
    void RcvBufRaw(void *Buf, size_t aSize);
    void DecipherRcvBuf(void *Buf, size_t aSize, const QString &aDescription = QString());
    // Reads aCount bytes and lets them go, in small pieces (deciphered, so that the key
    // stream stays in step): a buffer refused for its size is passed over without holding it.
    void SkipRcvBytes(Int64 aCount, const QString &aDescription = QString());
    // True as soon as data can be read; false after aTimeOutMs or when a stop is requested.
    bool WaitForCanRead(Cardinal aTimeOutMs);
    // One line up to a line feed (without it), waiting up to aTimeOutMs for each piece of
    // it; TReadTimeOutException when the line does not come.
    QByteArray ReadLnNow(Cardinal aTimeOutMs = KYT_READ_TIMEOUT_MS);
    // Bytes received and not yet read.
    size_t InputBufferSize();
    // Raises when the peer has closed the connection (closing it locally) or it is closed.
    void CheckForDisconnect();

    // --- sending: enciphered when the cipher is on
    void SendCMD(Byte aCmd);
    void SendBuf(const void *aBuf, size_t aCount);
    void SendCMDAndBuf(Byte aCmd, const void *aBuf, size_t aCount, const QString &aDescription = QString());
    void SendCMDEx4bAndBuf(Byte aCmd, Cardinal aEx4b, const void *aBuf, size_t aCount,
                           const QString &aDescription = QString());
    void SendStream(TStream &aMemStream);

    // --- the job queue
    void AddJob(const TIdJobPtr &aJob);
    void AddJobs(const std::vector<TIdJobPtr> &aList);
    TIdJobPtr TakeFirstJob();
    int QueuedJobCount();
    // The job being run, or none.
    TIdJobPtr ActiveJob();
    // 1 while a job is active, else the number of queued jobs.
    int JobsCountCrSc();
    // Runs the job's step at once in the calling thread, then passes it to OnFinishJob.
    void ActivateJobNow(const TIdJobPtr &aJob);
    // Takes the first queued job as the active job; aRemaining gets the number left.
    TIdJobPtr TakeNextActiveJob(int &aRemaining);
    void SetActiveJob(const TIdJobPtr &aJob);
    // Forgets the active job; false when it is no longer aJob (the container dropped it
    // meanwhile and has handed it on itself).
    bool ReleaseActiveJob(const TIdJobPtr &aJob);
    // Takes the active job and every queued job, emptying the queue (for dropping them).
    void TakeAllJobs(TIdJobPtr &aActive, std::vector<TIdJobPtr> &aQueued);

    // Called by the logon with words 2, 3 and 4 of the server's greeting: stores the web
    // session id; with a container, asks to become its active connection and closes the
    // socket when another one was first.
    virtual bool CanLoginAfterHelloRcv(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3);
    // A server message interleaved in the answer to a job: reads it now and returns its
    // receive job. Without a reader the message cannot be taken and nullptr comes back.
    virtual TIdJobPtr ReadInterleavedRIPM();
    // Reads an interleaved message (ReadInterleavedRIPM) and takes care of it: a
    // connection of a container hands it on for delivery at once, waiting while the
    // delivery queue is full, but not beyond the answer's wait that began at aAnswerWaitStart;
    // a stand-alone connection queues it, to be confirmed when its turn comes. False when
    // the message cannot be taken.
    bool TakeInterleavedRIPM(Cardinal aAnswerWaitStart);
    // A received message is confirmed once it is delivered: the container queues its
    // 24-byte confirmation record here (any thread), for the connection of aAttempt; the
    // connection thread sends the waiting confirmations between jobs. Dropped when the
    // attempt is over (the server offers the message again).
    // aRecords may hold several records one after the other (a run's confirmations).
    void QueueConfirmation(Cardinal aAttempt, const QByteArray &aRecords);
    int PendingConfirmations();
    // A new job that receives one pushed message; it confirms at once when
    // aAnswerImmediately, else when it runs again from the queue.
    virtual TIdJobPtr NewReceiveJob(bool aAnswerImmediately);
    // True while the connection is being destroyed or its thread is being stopped.
    virtual bool IsStopRequested();
    // One line of the connection's log: to the container's log, or behind LogName to the
    // main log.
    virtual void DoLogMsg(const QString &aMsg);
    // Whether DoLogMsg writes anywhere: the primitives put their lines together only then.
    bool LogMsgWanted();

    // --- the connection thread
    // Creates the connection thread for a connect attempt, suspended; StartThread starts it.
    void CreateThread(Cardinal aAttempt);
    void StartThread();
    bool HasThread();
    // The tick count of the thread's last finished job or idle probe (0 without a thread).
    Cardinal LastWorkTime();
    // Stops the thread: detaches its events and asks it to stop; from another thread it
    // also waits until the thread has ended and frees it. With aDisconnect the socket is
    // closed too (first, so that a read in progress gives up at once).
    void FreeThread(bool aDisconnect);
    // Main thread: the thread of the attempt has ended; the connection frees it.
    void OnThreadTerminated(Cardinal aAttempt);
    // Main thread: the thread ended with an exception.
    void OnThreadRcvExcept(const std::exception_ptr &E);
    // The connect attempt whose thread drives the connection now.
    Cardinal AttemptId() const { return FAttemptId; }
    // Ends the current attempt for the reports still on their way to the main thread: they
    // are dropped there (the user disconnected).
    void InvalidateAttempt() { FAttemptId = 0; }
    // Runs aProc on the main thread later, unless by then this connection is gone or has
    // started another attempt. Any thread.
    void QueueForAttempt(Cardinal aAttempt, std::function<void()> aProc);

    // Server name + ":" + port + " web_session_id=" + the tag of the active connection's
    // web session.
    QString GetReport();

    Integer Protocol() const { return FProtocol; }
    QString ServerName() const { return FServerName.isEmpty() ? FHost : FServerName; }
    void SetServerName(const QString &aValue) { FServerName = aValue; }
    QString Host() const { return FHost; }
    void SetHost(const QString &aValue) { FHost = aValue; }
    Integer Port() const { return FPort; }
    void SetPort(Integer aValue) { FPort = aValue; }
    Cardinal WebSessionID() const { return FWebSessionID; }
    Cardinal MainSessionID() const { return FMainSessionID; }
    void SetMainSessionID(Cardinal aValue) { FMainSessionID = aValue; }
    QString LogName() const { return FLogName; }
    void SetLogName(const QString &aValue) { FLogName = aValue; }

    // Time limits, shortened by tests.
    Cardinal ReadTimeOutMs = KYT_READ_TIMEOUT_MS;
    Cardinal ReadCapMs = KYT_READ_CAP_MS;
    Int64 ReceiptMaxBytes = KYT_MAX_RECEIPT_SIZE;
    Int64 ReceiptMaxChunks = KYT_MAX_RECEIPT_CHUNKS;
    Cardinal ReceiptIdleMs = KYT_RECEIPT_IDLE_MS;
    Cardinal HelloTimeOutMs = KYT_HELLO_TIMEOUT_MS;
    Cardinal PollMs = KYT_POLL_MS;
    Cardinal KeepAliveIdleMs = KYT_KEEP_ALIVE_IDLE_MS;
    int ConnectTimeoutMs = TIdTCPClient::DefaultConnectTimeoutMs;
    // The millisecond tick the read deadlines are measured by; tests give their own.
    std::function<Cardinal()> Clock;
    Cardinal NowMs();

    // SOCKS settings of the next connect; the container sets them before each attempt.
    TIdSocksInfo SocksInfo;

    // Logon data of a connection without a container.
    Integer UserID = 0;
    QByteArray UserPwd;
    // Receives the finished jobs of a connection without a container (else they are freed).
    TJobNotifyEvent OnFinishJob;

protected:
    // The channel of the current connection; raises when there is none. The caller's copy
    // keeps it alive while another thread disconnects.
    std::shared_ptr<TKYTByteChannel> ChannelOrRaise();
    // Writes bytes as they are (already enciphered when the cipher is on).
    void WriteRaw(const void *aBuf, size_t aCount);
    // Enciphers a copy when the cipher is on and writes it.
    void WriteOut(const void *aBuf, size_t aCount);
    // Reads exactly aSize bytes: TReadTimeOutException when no byte came for ReadTimeOutMs
    // (the first byte counted from aWaitStart) or the whole read, begun at aCapStart, took
    // ReadCapMs.
    void ReadWhole(void *aBuf, size_t aSize, Cardinal aWaitStart, Cardinal aCapStart);

private:
    // Ends the connection thread's idle wait (a job was queued).
    void NudgeConnectionThread();
    // Connection thread: sends the confirmations that wait, in one write.
    void FlushConfirmations();
    // Hands a message read during another job's exchange on for delivery; see
    // TakeInterleavedRIPM.
    void HandOverReceived(const TIdJobPtr &aJob, Cardinal aDeadline);
    friend class TIdClientThread;
    friend class TClientContainer;
    // The disconnected event of the current socket.
    void FireDisconnected();
    void SetContainerDisconnectedEvent(bool aAttach);

    TClientContainer *FOwnerContainer = nullptr;
    std::unique_ptr<TRC4crypt> FCryptObj;
    std::atomic<bool> FCryptEnabled{false};
    std::shared_ptr<TKYTByteChannel> FChannel;
    std::mutex FChannelLock;

    std::mutex FJobLock;
    std::deque<TIdJobPtr> FJobList;
    TIdJobPtr FActiveJob;
    // Under FJobLock: cmdCIPM frames of delivered messages, not yet sent.
    QByteArray FConfirmations;
    std::atomic<Cardinal> FCmdWaitStart{0};
    std::atomic<bool> FCmdWaitStarted{false};

    // The thread of the current attempt; it stays here after it ended until the connection
    // frees it (on its terminate event, or at the next attempt).
    std::mutex FThreadLock;
    std::unique_ptr<TIdClientThread> FThread;
    std::atomic<Cardinal> FAttemptId{0};
    std::atomic<int> FFreeThreadCount{0};
    // Main thread: a failure of this connection was handled in the current attempt; a
    // second report of the same loss (the socket closing after a failed logon) is not
    // counted again.
    bool FFailureHandled = false;

    // The container's disconnected event is attached to the socket after a connect.
    std::mutex FEventLock;
    bool FDisconnectedAttached = false;
    Cardinal FDisconnectedAttempt = 0;

    // The connection thread that holds finished jobs not yet handed on; they go on before
    // the next wait for the server (see TIdClientThread::HandOver).
    std::atomic<TIdClientThread *> FHandOverPending{nullptr};

    // Calls queued for the main thread are dropped once this object's destruction begins;
    // connection threads read it to stop.
    TLifetime FLifetime;

    Integer FProtocol = KYT_PROTOCOL_VERSION;
    QString FServerName;
    QString FHost;
    Integer FPort = 0;
    std::atomic<Cardinal> FWebSessionID{0};
    std::atomic<Cardinal> FMainSessionID{0};
    QString FLogName;
};

// The thread that drives one connection for one connect attempt.
class TIdClientThread : public TThread
{
public:
    TIdClientThread(TIdBaseClient *aClient, Cardinal aAttempt);
    ~TIdClientThread() override;

    Cardinal Attempt() const { return FAttempt; }
    // Whether the thread's terminate and exception events still reach the connection.
    std::atomic<bool> TerminateAttached{true};
    std::atomic<bool> ExceptAttached{true};
    // The tick count of the last finished job or keep-alive, and the probes sent.
    Cardinal LastWorkTime() const { return FLastWorkTime.load(); }
    Integer IdleCounter() const { return FIdleCounter.load(); }

protected:
    void Execute() override;

private:
    friend class TIdBaseClient;
    void RunLoop();
    // Runs a session-ending job; true when the thread is to end.
    bool HandleDisconnectJob(const std::shared_ptr<TIdDisconnectJob> &aJob);
    void FinishActiveJob(const TIdJobPtr &aJob);
    // Hands on the finished jobs that wait for it, in the order they finished. A job that
    // finishes while more are queued is handed on once the next request has gone out (at
    // the wait for its answer), so that the uploader's wake-up is not on the way from one
    // request to the next; every other path hands on at once.
    void HandOver();
    // Keeps a job for the next hand-on, after those held already.
    void Hold(const TIdJobPtr &aJob);
    // At the wait for the next answer: whether the jobs held are to go on now (see
    // WaitForCanRead).
    bool HandOverDue() const;
    // How long the jobs held may still wait (at least 1 ms).
    Cardinal HandOverWaitLeft() const;
    static constexpr size_t kHandOverBatch = 16;
    static constexpr Cardinal kHandOverHoldMs = 10;
    void KeepAliveCheck();
    void ReportException(const std::exception_ptr &E);
    void ReportTerminated();

    std::atomic<Cardinal> FLastWorkTime{0};
    std::atomic<Integer> FIdleCounter{0};
    TIdBaseClient *FClient;
    std::vector<TIdJobPtr> FHandOver;
    // When the first of the jobs held in FHandOver finished (tick count).
    Cardinal FHandOverSince = 0;
    // Set while a job runs with more queued after it: its hand-on may wait for the next.
    bool FDeferHandOver = false;
    std::exception_ptr FE;
    Cardinal FAttempt;
};
