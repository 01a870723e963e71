#pragma once
// The call jobs of the SIP user agent: a call the user places (TSipJobCallOut) and one that
// arrives (TSipJobCallIn). A call runs the INVITE exchange with its SDP offer and answer,
// owns its media socket and its audio object, sends DTMF digits as INFO, transfers with
// REFER and ends with BYE or CANCEL. It reports its state to the telephony device and a
// status text to the phone window. Main thread.
#include "ZUD/Telephony/Data/SipAgent.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"

#include <QString>

#include <atomic>
#include <memory>

class TSipJobCallBase;

// The per-call audio object; the RTP session derives from it. This base plays nothing.
class TSipVisualInOut
{
public:
    explicit TSipVisualInOut(TSipJobCallBase &aSipCall) : SipCall(aSipCall) {}
    virtual ~TSipVisualInOut() = default;
    virtual void SessionStart() {}
    virtual void SessionStop() {}
    // When the call is the active one: its status is shown again, and a call still ringing
    // rings on the device.
    virtual void ActiveChanged();
    virtual void IncomingCall() {}
    bool Active() const;
    // Read by the audio threads too.
    bool MuteAll() const { return FMuteAll.load(); }
    void SetMuteAll(bool aValue);

    TSipJobCallBase &SipCall;

private:
    std::atomic<bool> FMuteAll{false};
};

class TSipJobCallBase : public TSipJob
{
public:
    explicit TSipJobCallBase(TSIPvoip &aSIP);
    ~TSipJobCallBase() override;

    void ProcessMsg(const TSipMsg &aMsg) override;
    void OnRetransmitsExhausted(const TSipMsg &aLast) override;
    void Start() override;
    void Done(Integer aCode, const QString &aText) override;
    virtual void Bye();

    TTElephonyState PhoneState() const { return FPhoneState; }
    void SetPhoneState(TTElephonyState aState);
    // Without passing it on to the device.
    void SetPhoneStateField(TTElephonyState aState) { FPhoneState = aState; }

    void SendDTMFSignels(const QString &aStr);
    void ByeAfterDTMFSended();
    void ReferTo(const QString &aUri);
    // Dial text typed during a call: after the far end's number, "##" and a number transfer
    // the call, "#" and digits are sent as DTMF.
    void AddToCallNumberString(const QString &aStr);
    QString ReferUri() const { return FReferUri; }
    QString ReferTarget() const override { return FReferUri; }
    QString DTMFCodeSending() const override { return FDTMFCode; }
    // -1, 0 or 1 from the DTMF text sent and queued (the transfer buttons read it).
    int DTMFState() const;
    int GetIsReferStarted() const;

    static QString CallErrorText(Integer aCode, const QString &aDefault);
    static QString DTMFCode(QChar aChar);

    QString Uri;
    TSDPObj SDPRcvd;
    TSDPObj SDPMy;
    const TSDPObj &SDPFinal() const { return CallIn ? SDPMy : SDPRcvd; }
    TUDPClient &UDPClient() { return FUDPClient; }
    bool CallIn = false;
    Cardinal StartedTime = 0;
    Cardinal EndTime = 0;
    bool ByeByMe = false;
    // Set when the call is answered and kept after its end.
    bool IsTalking = false;
    void *ElementObj = nullptr;
    TEvent<TSipJobCallBase *> OnStartSession;
    TEvent<TSipJobCallBase *> OnEndSession;
    TSipVisualInOut *SipVisualInOut() const { return FSipVisualInOut.get(); }
    QString SendedDTMFSignals() const { return FSendedDTMFSignals; }
    QString QueuedDTMFSignals() const { return FDTMFSignals; }

protected:
    void StartSession();
    void StopSession();
    void SendNextDTMF();
    // The far end refused a digit (a final failure to its INFO): the queue is dropped and
    // the phone window says why.
    void DigitsRefused(Integer aCode);
    void ByeReceived(const TSipMsg &aMsg);
    // A new offer inside the call (or an OPTIONS or NOTIFY of the dialog): answered at once.
    // True when aMsg was one of these.
    bool AnswerInDialog(const TSipMsg &aMsg);
    bool FailureCode(Integer aCode) const;
    // Our BYE: sent, and answered (or given up on: aCode 0). Without a success it is sent
    // once more with the next number; then the call ends here all the same, with a note in the
    // log, as the user has hung up.
    void SendBye();
    void ByeAnswered(Integer aCode);
    void StartRingTimer(UINT aMs);
    virtual void RingTimeOver() {}

    TUDPClient FUDPClient;
    std::unique_ptr<TSipVisualInOut> FSipVisualInOut;
    TTElephonyState FPhoneState = tsReady;
    bool FSessionInProgress = false;
    QString FSendedDTMFSignals;
    QString FDTMFSignals;
    bool FDTMFSending = false;
    bool FEndTimerOn = false;
    int FEnding = 0;
    bool FByeTimerOn = false;
    int FByesSent = 0;
    QString FReferUri;
    QString FDTMFCode;

private:
    void OnCallTimer(TMessage &aMsg);
    HWND FCallWnd = 0;
};

class TSipJobCallOut : public TSipJobCallBase
{
public:
    explicit TSipJobCallOut(TSIPvoip &aSIP) : TSipJobCallBase(aSIP) {}
    void RepeatWithAuth(const TSipMsg &aMsg) override;
    void ProcessMsg(const TSipMsg &aMsg) override;
    void Start() override;
    void Bye() override;
    void Done(Integer aCode, const QString &aText) override;
    bool RcvedOK() const { return FRcvedOK; }

private:
    void SendACK(const TSipMsg *aRef);
    // Our CANCEL was confirmed: the INVITE's final answer is awaited, to be acknowledged.
    bool FCancelConfirmed = false;
    std::unique_ptr<TSipMsg> FSendedInvite;
    bool FRcvedOK = false;
    bool FRcvedRinging = false;
};

class TSipJobCallIn : public TSipJobCallBase
{
public:
    explicit TSipJobCallIn(TSIPvoip &aSIP);
    void ProcessMsg(const TSipMsg &aMsg) override;
    void Start() override;
    void Bye() override;
    void Accept();
    bool Accepted() const { return FAccepted; }
    // Nobody answered within the agent's ring time: the caller hears 480, the call is missed.
    void RingTimeOver() override;
    const TSipMsg *ReceivedInvite() const { return FRcvInviteMsg.get(); }
    // The INVITE's offer could not be read or has no codec of ours.
    bool OfferRefused() const { return FOfferRefused; }

private:
    std::unique_ptr<TSipMsg> FRcvInviteMsg;
    bool FAccepted = false;
    bool FOfferRefused = false;
};
