#pragma once
// The online session: the one object through which the program talks to the server. On top
// of the connection container it keeps the user's presence status (a non-empty status
// connects, an empty one disconnects), the session state confirmed by the server's
// acknowledgement of the status message, reconnection after losses with fixed delays and
// final refusals, the receivers that subscribe their message types once the session has
// been online for a while, the routing of received messages, and the bus messages that
// announce every change.
//
// Threads: the state, the status texts, the lists and the timers belong to the main
// thread. What a connection thread has to tell the session (logon completed, a failed
// logon, a session ended by a job) reaches it there, in the order it happened.
#include "TCPClient/ClientContainer.h"
#include "TCPClient/KYTJobs.h"
#include "platform/Events.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QTimer;
class TGroupOfJobs;

// ---------------------------------------------------------------- state

enum TOnlineClientState : Byte {
    ocsOffline,
    ocsConnecting,
    ocsReconnecting,
    ocsOfflineSent,
    ocsOnline,
    ocsDisconnecting,
    ocsChangingStatus,
    ocsConnectLost,
};

// A set of states, one bit each, in one byte.
class TOnlineClientStates
{
public:
    constexpr TOnlineClientStates() = default;
    constexpr TOnlineClientStates(std::initializer_list<TOnlineClientState> aStates)
    {
        for (TOnlineClientState s : aStates)
            FBits = static_cast<Byte>(FBits | Bit(s));
    }
    static constexpr TOnlineClientStates FromBits(Byte aBits)
    {
        TOnlineClientStates r;
        r.FBits = aBits;
        return r;
    }
    constexpr bool Contains(TOnlineClientState aState) const { return (FBits & Bit(aState)) != 0; }
    constexpr TOnlineClientStates operator+(TOnlineClientState aState) const { return FromBits(static_cast<Byte>(FBits | Bit(aState))); }
    constexpr TOnlineClientStates operator-(TOnlineClientState aState) const { return FromBits(static_cast<Byte>(FBits & ~Bit(aState))); }
    // The states of both sets.
    constexpr TOnlineClientStates operator*(TOnlineClientStates aOther) const { return FromBits(static_cast<Byte>(FBits & aOther.FBits)); }
    constexpr bool operator==(const TOnlineClientStates &aOther) const { return FBits == aOther.FBits; }
    constexpr Byte Bits() const { return FBits; }

private:
    static constexpr Byte Bit(TOnlineClientState aState) { return static_cast<Byte>(1u << aState); }
    Byte FBits = 0;
};

// ---------------------------------------------------------------- receivers and hooks

// What the session tells the receivers in its subscribe list, one kind at a time.
struct TSessionNotice
{
    enum TKind { snSessionStarted, snSubscribeDropped, snMessage };
    TKind Kind = snSessionStarted;
    // snMessage: the received message and its type; a receiver that takes it sets Handled,
    // which ends the walk over the others.
    const TIdJobPtr *Job = nullptr;
    Byte MsgBaseType = 0;
    Cardinal MsgSubType = 0;
    bool *FreeOnFinish = nullptr;
    bool Handled = false;
    // The receivers it reached.
    int Reached = 0;
};
using TSessionNoticeEvent = TEvent<TSessionNotice &>;

// A receiver in the session's subscribe list: a controller that keeps a family of message
// types in step with the server. The session asks it whether a received message is of its
// types, hands such messages to it, tells it when to subscribe (some time after the session
// went online) and when its subscription has dropped (the session went offline).
class TOnlineSubscriber
{
public:
    virtual ~TOnlineSubscriber() = default;
    virtual bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) = 0;
    // Takes a received message; setting aHandled stops the walk over the other receivers.
    virtual void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) = 0;
    virtual bool SessionStarted() = 0;
    virtual void OnSubscribeDropped() = 0;

    // The receiver's entry in the session's list (equal for the same receiver). Bound to a
    // lifetime that ends with the receiver, so one freed while listed is never called.
    TSessionNoticeEvent SessionHandler() { return TSessionNoticeEvent(FSubscriberLife, this, &TOnlineSubscriber::Notice); }

private:
    // Hands a notice to the method above that it is for.
    void Notice(TSessionNotice &aNotice);
    TLifetime FSubscriberLife;
};

// A received-message hook: sets aDone when it took the message. Called once with no message
// (nullptr, true, true) when the session is destroyed.
using TNotifyCallBackDoneEvent = TEvent<const TIdJobPtr &, bool &, bool &>;

class THookRipmEvent
{
public:
    THookRipmEvent(const void *aKey, TNotifyCallBackDoneEvent aHandler) : FKey(aKey), FOnRIPMRcvHandler(std::move(aHandler)) {}
    const void *Key() const { return FKey; }
    const TNotifyCallBackDoneEvent &OnRIPMRcvHandler() const { return FOnRIPMRcvHandler; }

private:
    // Who hooked it: a hook is unhooked by the same key.
    const void *FKey;
    TNotifyCallBackDoneEvent FOnRIPMRcvHandler;
};

// ---------------------------------------------------------------- internet check

// Waits for the machine's network to come back: activated while the system reports no
// connection, it asks again every 3000 ms and fires OnInternetState once there is one.
class TInternetCheck
{
public:
    TInternetCheck();
    ~TInternetCheck();

    bool Active() const { return FActive; }
    void SetActive(bool aValue);
    TEvent<> OnInternetState;
    // The timer's tick; callable directly.
    void OnTimer();
    QTimer *Timer() const { return FTimer.get(); }

private:
    bool FActive = false;
    std::unique_ptr<QTimer> FTimer;
};

// ---------------------------------------------------------------- the session

using TNotifyCorrectString = TEvent<TComponent *, QString &>;

// The request operations: each builds one job, gives it its description and queues it on
// the container (or adds it to a group). None raises: a failure gives false.
class TIPMCClient : public TClientContainer
{
public:
    explicit TIPMCClient(TComponent *aOwner = nullptr);

    bool SendZUD(Cardinal aSerID, Cardinal aNumID, Cardinal aUserID, Cardinal aMsgType, const QString &AData,
                 Cardinal aTTL, TJobNotifyEvent aOnJobDone, const QString &aDescription = QString());
    bool SendShortMsg(Cardinal aLocSer, Cardinal aLocNum, Cardinal aMsgType, const QByteArray &aBuf,
                      TJobNotifyEvent aOnJobDone, Cardinal aTTL);
    bool SendSubscrOnlineObj(Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID, Cardinal aMsgType, Cardinal aObjID,
                             TJobNotifyEvent aOnJobDone, const QString &aDescription = QString());
    bool SendSubscrOnlineObjs(Byte aCmd, Cardinal aLocSerID, Cardinal aLocNumID, const QByteArray &aBuf,
                              TJobNotifyEvent aOnJobDone, const QString &aDescription = QString());
    bool GetShortMsgByTime(Cardinal aMsgType, Cardinal aStartTime, TNotifyCallBackEvent aNoMoreShort, Cardinal aLocID,
                           TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                           TGroupOfJobs *aGroupOfJobs = nullptr);
    bool GetShortMsgByNumb(Cardinal aMsgType, const QByteArray &aBuf, TNotifyCallBackEvent aNoMoreShort,
                           Cardinal aLocID, TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                           TGroupOfJobs *aGroupOfJobs = nullptr);
    bool GetShortMsgByNumbAndMinTime(Cardinal aMsgType, Cardinal aMinTime, const QByteArray &aBuf,
                                     TNotifyCallBackEvent aNoMoreShort, Cardinal aLocID,
                                     TJobNotifyEvent aOnProcessRcving, const QString &aDescription);
    bool GetHistoryByTime(Cardinal aMsgType, Cardinal aStartTime, TNotifyCallBackEvent aNoMoreShort, Cardinal aLocID,
                          TJobNotifyEvent aOnProcessRcving, const QString &aDescription, TGroupOfJobs *aGroupOfJobs,
                          TAsyncNotifyEvent aAsyncOnJobDone);
    bool GetHistoryByNumb(Cardinal aMsgType, const QByteArray &aBuf, TNotifyCallBackEvent aNoMoreShort,
                          Cardinal aLocID, TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                          TAsyncNotifyEvent aAsyncOnJobDone);
    bool GetHistoryByNumbAndMinTime(Cardinal aMsgType, Cardinal aMinTime, const QByteArray &aBuf,
                                    TNotifyCallBackEvent aNoMoreShort, Cardinal aLocID,
                                    TJobNotifyEvent aOnProcessRcving, const QString &aDescription,
                                    TAsyncNotifyEvent aAsyncOnJobDone);

    // Default handlers of the jobs made here.
    TNotifyCallBackEvent OnNoMoreShort;
    TJobNotifyEvent OnShortMsgSent;
    TJobNotifyEvent OnZUDSent;

protected:
    // Queues the job, or adds it to the group when one is given.
    bool QueueOrGroup(const TIdJobPtr &aJob, TGroupOfJobs *aGroupOfJobs);
};

class TOnlineClient : public TIPMCClient
{
public:
    explicit TOnlineClient(TComponent *aOwner = nullptr);
    ~TOnlineClient() override;

    // --- status and state
    // The wanted status while online, else empty. Setting it connects or disconnects.
    QString StrStatus() const;
    void SetStrStatus(const QString &Value);
    QString CurrStrStatus() const { return FStrStatus; }
    // The status text last handed to the server.
    QString SendedStrStatus() const { return FSendedStrStatus; }
    TOnlineClientStates State() const { return FState; }
    TOnlineClientStates LastState() const { return FLastState; }
    bool AllowReconnect() const { return FAllowReconnect; }
    void SetAllowReconnect(bool aValue);
    // In whole seconds.
    Integer ReconnectTimeOut() const { return FReconnectTimeOut / 1000; }
    void SetReconnectTimeOut(Integer aSeconds);
    Byte ConnectTriesCount() const { return FConnectTriesCount; }
    void SetConnectTriesCount(Byte aValue) { FConnectTriesCount = aValue; }
    bool MadeNotMain = false;

    TNotifyCorrectString OnBeforeStatusSended;
    // Fired in the connection thread right after a logon, before the status is sent: jobs
    // that must run first can be run there at once on the connection (ActivateJobNow).
    TNotifyEvent OnBeforeStartOnlineSession;
    TNotifyEvent OnAfterStartOnlineSession;

    bool SendOnlineStatus();
    bool UpdateOnlineStatus();
    Integer RefreshAfterMachineUnlock(const QString &aExpectedStatus);
    void DropPrevStrStatus();
    void DoAfterStartOnlineSession();

    // --- receivers and hooks
    void AddToSubscribeList(TOnlineSubscriber *aObject);
    void RemoveFromSubscribeList(TOnlineSubscriber *aObject);
    bool IsInSubscribeList(TOnlineSubscriber *aObject) const;
    void ClearSubscribeList();
    void StartSubscribeScrObj();
    void HookRIPMEvent(const void *aKey, const TNotifyCallBackDoneEvent &aOnEvent);
    void UnHookRIPMEvent(const void *aKey);
    int HookCount() const { return static_cast<int>(FHookRIPMList.size()); }

    // --- the container's hooks
    void DoRIPMRcv(const TIdJobPtr &aJob, bool &aFreeOnFinish) override;
    void OnClientDisconnected(TIdBaseClient *Sender) override;
    void DoConnectLostEvent(TIdBaseClient *aClient, TErrorSender aErrSender, Integer aErrCode) override;
    void DoDisconnectedByJob(bool aForReconnect) override;
    void StartNewSessionAfter(Integer aDelayMs) override;
    bool GetIsOnline() override;
    void Disconnect() override;
    void DoClientLoggedOn(TIdBaseClient *aClient) override;

    // --- timers (main thread); their ticks may be called directly
    QTimer *ReconnectTimer() const { return FReconnectTimer.get(); }
    QTimer *SubscribeDelayTimer() const { return FTimerSubscribeScrListDelay.get(); }
    TInternetCheck *ReconnectInternetCheck() const { return FReconnectInternetCheck.get(); }
    void OnReconnectTimer();
    void OnSubscribeDelayTimer();
    // Delays in ms: after a lost connection, after every server failed to connect, and
    // before the receivers subscribe.
    Integer LostReconnectDelayMs = 3000;
    Integer FailedReconnectDelayMs = 13000;
    Integer SubscribeDelayMs = 20000;

    // The status acknowledgement (the done handler of the status message).
    void OnZUDSentEvent(const TIdJobPtr &aJob);

private:
    void DoBeforeStartOnlineSession(TIdBaseClient *aClient);
    void DoOnline();
    void DoPrepareOffline();
    void ScheduleReconnect(bool aWasOnline, TErrorSender aSender, Integer aInterval, Integer aCode);
    void SetState(TOnlineClientStates aValue);
    void PostBus(UINT aMsg, WPARAM aWParam, LPARAM aLParam);
    bool QueueStatus(TJobNotifyEvent aOnJobDone, const QString &aDescription);

    Byte FConnectTriesCount = 0;
    TEventList<TSessionNotice &> FSubscribeList;
    std::vector<std::unique_ptr<THookRipmEvent>> FHookRIPMList;
    TOnlineClientStates FState{ocsOffline};
    TOnlineClientStates FLastState{ocsOffline};
    QString FStrStatus;
    QString FSendedStrStatus;
    bool FAllowReconnect = false;
    Integer FReconnectTimeOut = 60000;
    bool FDestroyingSession = false;
    std::unique_ptr<QTimer> FReconnectTimer;
    std::unique_ptr<TInternetCheck> FReconnectInternetCheck;
    std::unique_ptr<QTimer> FTimerSubscribeScrListDelay;
};

// ---------------------------------------------------------------- the program's session

// The session belongs to the installed session services (TCPClient/SessionServices.h).
// Creates the session on first use and adds a reference; raises when no services are
// installed. Main thread.
TOnlineClient *AcquireOnlineClient();
// Drops a reference; the last one frees the session. Does nothing without services. Main
// thread.
void ReleaseOnlineClient();
// The session, nullptr when there is none (or no services).
TOnlineClient *OnlineClient();
// Frees the session whatever its count (the services do it when they end).
void DoneOnlineClient();

bool IsOnline();
bool IsCurrentLocalSession(Cardinal aId);
bool IsConnectTriesExceeded();
void ResetConnectTries();
// Queue a job that ends the session with reason 3 (offline) or 44 (offline on all devices).
bool QueueDisconnectOffline();
bool QueueDisconnectAllOffline();
Cardinal GetWebSessionID();
Cardinal GetMainSessionID();
void StoreMainSessionID();
bool IsSessionChanged();
bool IsSameSession();
// The text of an error by its sender (1 socket, 2 proxy, 3 client, 4 server); empty for
// any other sender. Never raises.
QString GetClientErrorText(Integer aSender, Integer aCode);
