#pragma once
// The single entry point of the server connection: features queue jobs here and never pick
// a server. The container holds one connection per configured server, starts all of them
// at once when work arrives, keeps the first whose logon gets past the server's greeting as
// the active connection, routes every job there, and when that connection ends hands every
// pending job back with the error through the uploader thread, which it owns.
//
// Threads: the server list, AddJob, Connect, Disconnect and SetUser belong to the main
// thread. The election runs in the connection thread that read a greeting; it and the
// waiting list are serialised under one lock with AddJob. Every other report from a
// connection thread (a failed logon, a closed socket, a session ended by a job) is carried
// to the main thread in the order it was made, and reports of an attempt that is over are
// dropped there.
#include "TCPClient/IdBaseClient.h"
#include "TCPClient/KYTJobs.h"
#include "TCPClient/KYTProtocol.h"
#include "platform/Component.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/TcpClient.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TUnloadJobThread;

using TNotifyStringEvent = TEvent<TComponent *, const QString &>;
using TNotify3ParamEvent = TEvent<const TIdJobPtr &, Cardinal, Cardinal, Cardinal>;
using TNotifyAsyncCallBackEvent = TEvent<const TIdJobPtr &, bool &, bool &>;

// The id of the user that no account is signed in as.
constexpr Cardinal KYT_DEFAULT_USER_ID = 10000;

// The text logged when the active connection was established; empty before the first.
QString GetActiveClientInfo();

class TClientContainer : public TComponent
{
public:
    explicit TClientContainer(TComponent *aOwner = nullptr);
    ~TClientContainer() override;

    // --- the server list (main thread)
    TIdBaseClient *AddClient(const QString &aServerName, const QString &aHost, Integer aPort, bool aActual);
    void ClearClientList();
    int Count() const { return static_cast<int>(FCNClients.size()); }
    TIdBaseClient *GetClientByIndex(int Index) const;

    // --- jobs
    // Queues a job on the active connection, or keeps it waiting and starts connecting.
    // False while the container is being destroyed.
    bool AddJob(const TIdJobPtr &aJob);
    // Hands a finished job to the uploader, which delivers it on the main thread.
    void FinishJob(const TIdJobPtr &aJob);
    // Gives every pending job (the active connection's active and queued jobs and the
    // waiting list) the error and hands them to the uploader.
    void DropAllJobs(TErrorSender aErrSender, Integer aErrCode);
    // Main thread: a received message was delivered; its confirmation goes out on the
    // connection that read it while that connection's attempt lasts. aRecord may hold the
    // records of several messages one after the other.
    void ConfirmReceived(TIdBaseClient *aClient, Cardinal aAttempt, const QByteArray &aRecord);

    // --- runs of received messages (main thread)
    // Received messages that are ready together reach their consumers in one run, which
    // the uploader opens before the first and ends after the last. A store that keeps them
    // fills the two events: the first opens its batch of writes, the second commits it and
    // says whether what the run stored is safe (false when the batch was lost).
    TEvent<> OnDeliveryRunBegin;
    TEvent<bool &> OnDeliveryRunEnd;
    void BeginDeliveryRun();
    // Ends the run: commits through OnDeliveryRunEnd, then runs what waited for it.
    // Returns whether the run's writes are stored.
    bool EndDeliveryRun();
    bool DeliveryRunOpen() const { return FDeliveryRunDepth > 0; }
    // What must wait until a message delivered in the open run is stored for good (its
    // confirmation to the server, so that a message is never confirmed and then lost): it
    // runs once the run has ended, told whether the run's writes are stored. Outside a run
    // it runs at once, told true.
    void AfterDeliveryRun(TEvent<bool> aThen);

    // --- connecting (main thread)
    void Connect();
    virtual void Disconnect();
    // Ends the session with the server and starts a new one shortly after.
    void DisconnectAndStartNewSession();
    // The user id and logon password; another id ends the current connection.
    void SetUser(Cardinal aKYTID, const QByteArray &aPwd);
    // The first 16 password bytes as 32 lower-case hexadecimal digits.
    QByteArray GetSPWDxorSRK();

    // --- called from connection threads
    // The election: true when aClient is (now) the active connection.
    bool SetActiveClient(TIdBaseClient *aClient);
    void DoLog(const QString &aMsg);
    // Whether DoLog writes anywhere (a log event is set): lines are put together only then.
    bool HasLog() const;
    // The logon data, copied under the lock.
    void GetLogonData(Cardinal &aUserID, QByteArray &aPwd, Cardinal &aVersion, QString &aServerKeyPin);
    // A connection logged on; runs in its thread. The base does nothing.
    virtual void DoClientLoggedOn(TIdBaseClient *aClient);
    // Reports of a connection thread, carried to the main thread.
    void ReportLogonFailed(TIdBaseClient *aClient, Cardinal aAttempt, TErrorSender aErrSender, Integer aErrCode);
    void ReportClientDisconnected(TIdBaseClient *aClient, Cardinal aAttempt);
    void ReportDisconnectedByJob(TIdBaseClient *aClient, Cardinal aAttempt, bool aForReconnect);
    void ReportStartNewSessionAfter(TIdBaseClient *aClient, Cardinal aAttempt, Integer aDelayMs);

    // --- main thread, from a connection
    // A connection failed (logon, lost connection) or its socket closed: each connection
    // counts once per attempt; the first report wins.
    void HandleClientFailure(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode);
    void HandleClientDisconnected(TIdBaseClient *aClient);
    // The active connection's thread ended without a loss being reported.
    void HandleClientThreadTerminated(TIdBaseClient *aClient);

    // --- hooks a descendant replaces
    // A received message on the main thread; the base passes it to OnRcvZUD.
    virtual void DoRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish);
    virtual void OnClientDisconnected(TIdBaseClient *Sender);
    virtual void DoConnectLostEvent(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode);
    virtual void DoDisconnectedByJob(bool aForReconnect);
    virtual void StartNewSessionAfter(Integer aDelayMs);
    virtual bool GetIsOnline();

    // --- properties
    TIdBaseClient *ActiveCNClient() const;
    bool Connected() const;
    bool IsOnline() { return GetIsOnline(); }
    bool KeepConnectionAlive() const { return FKeepKonnectionAllive.load(); }
    void SetKeepConnectionAlive(bool aValue) { FKeepKonnectionAllive = aValue; }
    Cardinal LocalSessionId() const { return FLocalSessionId.load(); }
    Cardinal KYTID() const;
    Cardinal AppVersion() const;
    void SetAppVersion(Cardinal aValue);
    // The web session id of the active connection, 0 without one.
    Cardinal ActiveWebSessionID() const;
    TUnloadJobThread *UploaderThread() const { return FUploaderThread.get(); }
    TIdSocksInfo &SocksInfo() { return FSocksInfo; }
    TErrorSender LastErrSender() const { return FLastErrSender; }
    Integer LastErrCode() const { return FLastErrCode; }
    // When set, the fingerprint the servers' public key must have (see TAuthJob).
    void SetServerKeyPin(const QString &aValue);

    void SetOnLogEvent(TNotifyStringEvent aValue);
    TNotifyCallBackEvent OnRcvZUD;
    // Fired in the connection thread when the active connection has read the greeting.
    void SetOnHelloEvent(TNotify3ParamEvent aValue);
    void FireHello(Cardinal aParam1, Cardinal aParam2, Cardinal aParam3);
    // Called in the connection thread for each received message just before it is confirmed.
    void SetOnAsyncBeforeRIPMAnswerSend(TJobNotifyEvent aValue);
    void DoAsyncBeforeRIPMAnswerSend(const TIdJobPtr &aJob);
    TNotifyAsyncCallBackEvent OnAsyncRcvZUD;

protected:
    // Stops every connection thread and closes every socket; a descendant's destructor calls
    // it first, so that no connection thread calls into a half-destroyed object.
    void StopClients();
    // Carries a connection report to the main thread; dropped when the connection is gone
    // or has started another attempt, or the container is being destroyed.
    void QueueClientReport(TIdBaseClient *aClient, Cardinal aAttempt, std::function<void()> aProc);

    // Main-thread state.
    Integer FConnectingClientCount = 0;
    bool FDisconnecting = false;
    // The server list is being cleared: a connection asked for meanwhile (the completions of
    // the dropped jobs queue new ones) waits for the next list.
    bool FClearingClients = false;
    bool FDisconnectingForStartingNewSessionOneTime = false;
    TErrorSender FLastErrSender = esNone;
    Integer FLastErrCode = 0;
    std::atomic<bool> FKeepKonnectionAllive{false};

    // The active connection, the waiting list, the connect flag and the logon data; shared
    // with the connection threads.
    mutable std::mutex FLock;
    TIdBaseClient *FActiveCNClient = nullptr;
    std::vector<TIdJobPtr> FTempJobList;
    bool FConnecting = false;
    Cardinal FKYTID = KYT_DEFAULT_USER_ID;
    QByteArray FPasswd;
    Cardinal FAppVersion = 1;
    QString FServerKeyPin;
    std::atomic<Cardinal> FLocalSessionId{0};

private:
    // Forgets the active connection (under the lock).
    void ForgetActive();
    // Main thread: aClient's attempt is no longer the running one.
    bool IsAttemptOver(TIdBaseClient *aClient) const;

    std::vector<std::unique_ptr<TIdBaseClient>> FCNClients;
    std::unique_ptr<TUnloadJobThread> FUploaderThread;
    TIdSocksInfo FSocksInfo;

    mutable std::mutex FEventLock;
    TNotifyStringEvent FOnLog;
    TNotify3ParamEvent FOnHello;
    TJobNotifyEvent FOnAsyncBeforeRIPMAnswerSend;

    // The open run of deliveries and what waits for its end.
    int FDeliveryRunDepth = 0;
    std::vector<TEvent<bool>> FAfterDeliveryRun;
    // While a run's followers run: the confirmations they give, queued together at the end.
    struct TGatheredConfirmation
    {
        TIdBaseClient *Client;
        Cardinal Attempt;
        QByteArray Record;
    };
    bool FGatherConfirmations = false;
    std::vector<TGatheredConfirmation> FGatheredConfirmations;

    // Calls queued for the main thread are dropped once the container stops its clients
    // (the first step of its destruction). Read by connection threads too.
    TLifetime FLifetime;
};
