#pragma once
// The softphone's SIP user agent: one signalling socket towards one SIP server (registrar
// and proxy in one). It registers the user, keeps the registration and the NAT binding
// alive (keep-alive packet after 40 s of silence, a new registration every 120 s, sooner when
// the registrar grants less), runs every exchange as a job (registration, unregistration),
// resends unanswered requests, answers 401 and 407 challenges once per method, and hands each
// received message to the job with its Call-ID. A failed registration is retried after 3 s,
// 13 s, 23 s ...
//
// Threads: everything runs on the main thread; the signalling socket hands each datagram
// to it and waits until it is processed, so one received message is in processing at a
// time. Timers are the main thread's (the virtual timers of tests drive them).
#include "ZUD/Telephony/Data/SipBuilders.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "platform/Events.h"
#include "platform/MainThread.h"
#include "platform/WinTypes.h"

#include <QString>

#include <deque>
#include <memory>
#include <vector>

class TSIPvoip;
class TSipJobCallBase;
class TSipVisualInOut;

// What the agent and its calls tell the telephony device (sound card or handset) and read
// of it. This base only keeps the state; the device layer derives from it.
class TSipCallDevice
{
public:
    virtual ~TSipCallDevice() = default;
    virtual bool GetIsDeviceBusy() const { return false; }
    virtual void CallIn(const QString &aUser) { FLastCaller = aUser; }
    virtual void CallOut() {}
    // Stores the state and raises OnPhoneStateChanged when it changed.
    virtual void SetPhoneState(TTElephonyState aState);
    virtual void SetOtherCallsCount(int aCount) { FOtherCalls = aCount; }
    TTElephonyState PhoneState() const { return FPhoneState; }
    int OtherCallsCount() const { return FOtherCalls; }
    QString LastCaller() const { return FLastCaller; }
    TEvent<TSipCallDevice *> OnPhoneStateChanged;

protected:
    // Keeps a state the device layer reached by itself, without the event.
    void StoreState(TTElephonyState aState) { FPhoneState = aState; }
    void StoreOtherCalls(int aCount) { FOtherCalls = aCount; }

private:
    TTElephonyState FPhoneState = tsReady;
    int FOtherCalls = 0;
    QString FLastCaller;
};

// One SIP exchange with its resend timer (2 s) and response timer (13 s).
class TSipJob
{
public:
    explicit TSipJob(TSIPvoip &aSIP);
    virtual ~TSipJob();
    TSipJob(const TSipJob &) = delete;
    TSipJob &operator=(const TSipJob &) = delete;

    virtual void OnRetransmitsExhausted(const TSipMsg &aLast);
    virtual void RepeatWithAuth(const TSipMsg &aMsg);
    virtual void SendMsg(TSipMsg &aMsg);
    virtual void ProcessMsg(const TSipMsg &aMsg);
    virtual void Start();
    virtual void Done(Integer aCode, const QString &aText);

    QString CurrAction() const { return FCurrAction; }
    void SetCurrAction(const QString &aText);
    TSIPvoip &SIPVoip() const { return FSIP; }
    const TSipMsg *LastSendedMsg() const { return FLastSendedMsg.get(); }
    bool Finished() const { return FFinished; }
    // What a challenged REFER or INFO is built again with: the transfer target and the DTMF
    // code on its way (none for jobs other than calls).
    virtual QString ReferTarget() const { return QString(); }
    virtual QString DTMFCodeSending() const { return QString(); }

    QString CallID;
    Integer ErrorCode = 0;
    QString FErrorMessage;
    Cardinal ActivateTime = 0;
    TEvent<TSipJob *> OnCurrActionChanged;

    static constexpr UINT kResendMs = 2000;
    static constexpr UINT kWaitResponseMs = 13000;
    // How long a 2xx to an INVITE is sent again while its ACK does not come (64 times
    // RFC 3261's T1 of 500 ms, 13.3.1.4).
    static constexpr UINT kAnswerResendMs = 32000;

protected:
    void StopTimers();
    void RestartResponseTimer();
    // Whether aMsg ends the wait of the job's own transaction: an answer to the request it
    // sent last, or the ACK of the 2xx it sent last; or the job has sent nothing yet (a call
    // that arrives: its INVITE). A request of the far end in between leaves our resends and
    // timeouts running.
    bool AnswersPending(const TSipMsg &aMsg) const;

    TSIPvoip &FSIP;
    QString FToTag;
    QString FLastAuthMethod;
    QString FCurrAction;
    std::unique_ptr<TSipMsg> FLastSendedMsg;
    int FCountDubles = 0;
    // The number of the last request this side sent in the job's dialog (0 before the
    // first): each new request takes the next one, whatever its method.
    Cardinal FLocalCSeq = 0;
    // Whether the tag of a received To is the far end's (false for a call that arrived: there
    // the far end's tag is the From tag of its INVITE). Only a provisional or successful answer
    // to an INVITE makes a dialog; the tag of a refusal or a challenge is nobody's to keep.
    bool FLearnToTag = true;

private:
    friend class TSIPvoip;
    void OnTimer(TMessage &aMsg);
    HWND FWnd = 0;
    bool FFinished = false;
};

class TSipJobRegister : public TSipJob
{
public:
    using TSipJob::TSipJob;
    void RepeatWithAuth(const TSipMsg &aMsg) override;
    void SendMsg(TSipMsg &aMsg) override;
    void ProcessMsg(const TSipMsg &aMsg) override;
    void Start() override;
    void Done(Integer aCode, const QString &aText) override;
    // The seconds the registrar's 200 granted our contact (its expires parameter, else the
    // answer's Expires); 0 when it named none.
    Integer Granted() const { return FGranted; }

private:
    // A 423 with a longer Min-Expires than asked: the REGISTER goes again, once, asking for
    // it (RFC 3261 10.2.8), with the answer to the last challenge. False when it does not.
    bool AskAgainForLonger(const TSipMsg &aMsg);
    Integer GrantedBy(const TSipMsg &aOk);

    std::unique_ptr<TSipMsg> FChallenge;
    Integer FGranted = 0;
    bool FAskedForLonger = false;
};

class TSipJobRegisterOff : public TSipJob
{
public:
    using TSipJob::TSipJob;
    void SendMsg(TSipMsg &aMsg) override;
    void ProcessMsg(const TSipMsg &aMsg) override;
    void Start() override;
};

class TSIPvoip : public TSipMessenger
{
public:
    TSIPvoip();
    ~TSIPvoip() override;

    bool Active() const { return FActive; }
    void SetActive(bool aValue);
    bool Registered() const { return FRegistered; }
    // "host" or "host:port" (5060 when missing or not a number).
    void SetHostSip(const QString &aHostPort);
    void SetPortUser(Integer aPort);
    // Whether a registration is on its way (running, or the back-off still at its first step).
    bool GoingOnline() const;

    int JobCount() const { return static_cast<int>(FJobList.size()); }
    TSipJob *GetJobByIndex(int aIndex) const;
    TSipJob *GetJobByCallID(const QString &aCallID) const;
    TSipJob *ActiveJob() const { return FActiveJob; }
    void SetActiveJob(TSipJob *aJob) { FActiveJob = aJob; }
    // The active job when it is a call.
    TSipJobCallBase *ActiveCall() const;

    // Places a call to aUri ("sip:number@host"; what follows a "#" in the number is sent as
    // DTMF once answered). With a call active, the device shows a failed call instead.
    void Call(const QString &aUri, void *aElementObj, const TEvent<TSipJobCallBase *> &aOnSSession,
              const TEvent<TSipJobCallBase *> &aOnESession);
    void UpdateOtherCallsCount();
    void OnPhoneStateChanged(TSipCallDevice *aSender);
    TSipCallDevice &TelephonyEvents() { return *FTelephonyEvents; }
    // The device layer replaces the plain one; the agent owns it.
    void SetTelephonyEvents(std::unique_ptr<TSipCallDevice> aDevice);

    // Template of the own description: local address, port 2002, codecs.
    TSDPObj SDPDef;
    // Makes the audio object of a call (the RTP session class is installed here).
    std::function<std::unique_ptr<TSipVisualInOut>(TSipJobCallBase &)> SipVisualInOutClass;
    // For a new INVITE: a non-zero result refuses it with that code.
    TEvent<const TSipMsg &, Integer &> OnSIPMsgGetError;

    bool SendPreparedMsg(TSipMsg &aMsg) override;
    void JobDone(TSipJob *aJob);
    void TryReconnect();
    // The back-off step (failed attempts in a row) and the interval it waits now.
    int ReconnectStep() const { return FReconnectTag; }

    // Main thread: one received message (the socket's read event hands it over).
    void ProcessIncomingMsg(TSipMsg &aMsg);

    TEvent<TSIPvoip *> OnSipStateChanged;
    TEvent<TSipJob *> OnJobActiveted;
    TEvent<TSipJob *> OnJobDone;
    TEvent<const TSipMsg &> OnSIPMsgRcv;
    // Before each resend; false suppresses it.
    TEvent<TSipJob *, bool &> OnCanResendMessage;

    // Calls that may ring at once; a caller beyond them hears 486 Busy Here.
    static constexpr int kMaxRingingCalls = 3;
    // How long a call rings unanswered before it ends (480 to the caller).
    UINT RingTimeMs = 60000;

    static constexpr UINT kKeepAliveMs = 40000;
    static constexpr Int64 kReRegisterSeconds = 120;
    // What a REGISTER asks for, in seconds: 124, or the registrar's Min-Expires once it found
    // that too brief (for this server).
    static constexpr Integer kRegisterExpires = 124;
    Integer RegisterExpires() const { return FRegisterExpires; }
    void SetRegisterExpires(Integer aSeconds) { FRegisterExpires = aSeconds; }
    // Seconds after a registration when it is refreshed: 120, or sooner when the registrar
    // granted less than 124 (4 s before the granted time runs out, at half of it at the latest).
    Int64 RefreshSeconds() const { return FRefreshSeconds; }

    // Unix seconds; tests may replace it.
    std::function<Int64()> Clock;

private:
    void AddAndStart(std::unique_ptr<TSipJob> aJob);
    void DoStateChanged();
    void UpdateRegistration();
    void OnUDPClosed(TUDPClient *aSender);
    void HandleDatagram(TUDPClient *aSender, const char *aBuffer, int aSize, const QString &aFromIP, Word aFromPort);
    void OnTimer(TMessage &aMsg);
    void KeepAliveTick();
    void RestartKeepAlive();
    // A new registration while registered (none when one is on its way already).
    void Refresh();
    bool RegisterJobRunning() const;
    void NewIncomingCall(TSipMsg &aMsg);
    int RingingCalls() const;
    // A request seen before (same top Via, Call-ID and CSeq) gets the last answer sent to it
    // again, unchanged, and goes no further; true when aRequest was such a copy.
    bool AbsorbRetransmission(const TSipMsg &aRequest);
    void KeepAnswer(const TSipMsg &aAnswer);

    // What a server transaction keeps for the copies of its request: the last answer sent.
    struct TServerTransaction
    {
        QString Key;
        QByteArray LastAnswer;
        Int64 Touched = 0;
    };
    static constexpr size_t kMaxServerTransactions = 512;
    // As long as a caller may still send a copy (64 times the 500 ms first resend interval).
    static constexpr Int64 kServerTransactionSeconds = 32;
    std::deque<TServerTransaction> FServerTransactions;

    bool FActive = false;
    bool FRegistered = false;
    Int64 FLastRegistered = 0;
    Integer FRegisterExpires = kRegisterExpires;
    Int64 FRefreshSeconds = kReRegisterSeconds;
    int FReconnectTag = 0;
    bool FReconnectRunning = false;
    std::vector<std::unique_ptr<TSipJob>> FJobList;
    std::vector<std::unique_ptr<TSipJob>> FEndedJobs;
    TSipJob *FActiveJob = nullptr;
    std::unique_ptr<TSipCallDevice> FTelephonyEvents;
    HWND FWindowHandle = 0;
    TLifetime FLifetime;
};
