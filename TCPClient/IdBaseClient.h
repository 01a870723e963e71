#pragma once
// One connection to one server, as far as the jobs see it: the byte channel, the session
// cipher, the job queue, and the primitives that receive and send command bytes, integers
// and buffers with time-outs, logging and enciphering. Opening the channel, the connection
// thread and the container that elects the active connection build on this class.
#include "TCPClient/KYTByteChannel.h"
#include "TCPClient/KYTCrypt.h"
#include "platform/Component.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TIdJob;
class TStream;
using TIdJobPtr = std::shared_ptr<TIdJob>;

constexpr Integer KYT_PROTOCOL_VERSION = 770;
// Every read after the greeting waits this long for its bytes.
constexpr Cardinal KYT_READ_TIMEOUT_MS = 65000;
// The logon waits this long for the server's greeting.
constexpr Cardinal KYT_HELLO_TIMEOUT_MS = 60000;
// WaitForCanRead looks for data and for a stop request in steps of this length.
constexpr Cardinal KYT_WAIT_STEP_MS = 50;

class TIdBaseClient : public TComponent
{
public:
    explicit TIdBaseClient(TComponent *aOwner = nullptr);
    ~TIdBaseClient() override;

    // --- the channel
    // Takes the open channel of a new connection; the session cipher starts switched off.
    void SetChannel(std::unique_ptr<TKYTByteChannel> aChannel);
    bool Connected();
    // Closes the channel; the cipher is switched off in every case.
    void Disconnect();

    // --- the session cipher (its key and handle outlive each connection)
    TRC4crypt &CryptObj() { return *FCryptObj; }
    bool IsCryptEnabled() const { return FCryptEnabled; }
    void SetCryptEnabled(bool aValue) { FCryptEnabled = aValue; }

    // --- receiving: each waits up to ReadTimeOutMs for data, raises TReadTimeOutException
    // when none comes, and deciphers when the cipher is on.
    Byte RcvCmd();
    Cardinal RcvInt(const QString &aDescription = QString());
    void RcvBuf(void *Buf, size_t aSize, const QString &aDescription = QString());
    // True as soon as data can be read; false after aTimeOutMs or when a stop is requested.
    bool WaitForCanRead(Cardinal aTimeOutMs);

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

    // Called by the logon with words 2, 3 and 4 of the server's greeting: stores the web
    // session id and tells whether this connection may go on logging on.
    virtual bool CanLoginAfterHelloRcv(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3);
    // A server message interleaved in the answer to a job: reads it now and returns its
    // receive job, which the caller queues for its confirmation. Without a reader the
    // message cannot be taken and nullptr comes back.
    virtual TIdJobPtr ReadInterleavedRIPM();
    // True while the connection is being stopped; waits give up then.
    virtual bool IsStopRequested() { return false; }
    // One line of the connection's log.
    virtual void DoLogMsg(const QString &aMsg);

    // Server name + ":" + port, for log lines.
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

    // Time-outs, shortened by tests.
    Cardinal ReadTimeOutMs = KYT_READ_TIMEOUT_MS;
    Cardinal HelloTimeOutMs = KYT_HELLO_TIMEOUT_MS;

    // Logon data of a connection without a container.
    Integer UserID = 0;
    QByteArray UserPwd;

protected:
    // The channel of the current connection; raises when there is none. The caller's copy
    // keeps it alive while another thread disconnects.
    std::shared_ptr<TKYTByteChannel> ChannelOrRaise();
    // Writes bytes as they are (already enciphered when the cipher is on).
    void WriteRaw(const void *aBuf, size_t aCount);
    // Enciphers a copy when the cipher is on and writes it.
    void WriteOut(const void *aBuf, size_t aCount);

private:
    std::unique_ptr<TRC4crypt> FCryptObj;
    std::atomic<bool> FCryptEnabled{false};
    std::shared_ptr<TKYTByteChannel> FChannel;
    std::mutex FChannelLock;

    std::mutex FJobLock;
    std::deque<TIdJobPtr> FJobList;

    Integer FProtocol = KYT_PROTOCOL_VERSION;
    QString FServerName;
    QString FHost;
    Integer FPort = 0;
    std::atomic<Cardinal> FWebSessionID{0};
    std::atomic<Cardinal> FMainSessionID{0};
    QString FLogName;
};
