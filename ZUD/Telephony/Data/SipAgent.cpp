/*
 * A SIP client that keeps one registration with a server alive and runs its conversations as jobs,
 * each tied to a Call-ID. Datagrams arrive at HandleDatagram, pass ProcessIncomingMsg, where
 * copies of requests are absorbed, and reach the job with that Call-ID; an INVITE without a job
 * opens a new incoming call. Jobs build and number their requests, resend them on timers and end
 * through Done, which leads to JobDone. There the agent updates the registration state, schedules
 * the refresh or the back-off and frees the job later. Jobs and agent share one socket, and
 * FActive (wanted) against FRegistered (reached) decides what UpdateRegistration does.
 */
#include "ZUD/Telephony/Data/SipAgent.h"

#include "ZUD/Telephony/Data/SipCalls.h"

#include "SDK/Log.h"
#include "platform/Messages.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Job and agent ids may overlap: a timer id counts per window, and each job and the agent have a
// window of their own.
constexpr UINT_PTR kJobResendTimer = 1;
constexpr UINT_PTR kJobResponseTimer = 2;
constexpr UINT_PTR kAgentKeepAliveTimer = 1;
constexpr UINT_PTR kAgentReconnectTimer = 2;
constexpr UINT_PTR kAgentRefreshTimer = 3;
// The longest Min-Expires a registrar may ask for; a longer one ends the registration.
constexpr Integer kMaxRegisterExpires = 86400;

const QString kAuthFailed = QStringLiteral("Ошибка при авторизации");

// Returns the tag of a To value, up to the next parameter: "...;tag=ab12;x=1" gives "ab12". The 5
// skipped characters are ";tag=" itself. Empty when there is no tag, which ProcessMsg takes as
// nothing to learn.
QString SipToTag(const QString &aTo)
{
    const qsizetype t = aTo.indexOf(QStringLiteral(";tag="));
    if (t < 0)
        return QString();
    QString tag = aTo.mid(t + 5);
    const qsizetype semi = tag.indexOf(QLatin1Char(';'));
    return semi < 0 ? tag : tag.left(semi);
}

} // namespace

// --- TSipJob ---

TSipJob::TSipJob(TSIPvoip &aSIP) : CallID(NewSipTag()), FSIP(aSIP)
{
    // The window exists just to receive WM_TIMER. Such messages come through the message loop of
    // the creating thread, so a job has to be created on a thread that runs one.
    FWnd = AllocateHWnd([this](TMessage &aMsg) { OnTimer(aMsg); });
    // Both timers count from creation.
    SetTimer(FWnd, kJobResendTimer, kResendMs);
    SetTimer(FWnd, kJobResponseTimer, kWaitResponseMs);
    ActivateTime = static_cast<Cardinal>(FSIP.Clock());
}

TSipJob::~TSipJob()
{
    DeallocateHWnd(FWnd);
}

void TSipJob::StopTimers()
{
    KillTimer(FWnd, kJobResendTimer);
    KillTimer(FWnd, kJobResponseTimer);
}

// SetTimer with an id already in use replaces that timer, so the full waiting time starts again.
void TSipJob::RestartResponseTimer()
{
    SetTimer(FWnd, kJobResponseTimer, kWaitResponseMs);
}

void TSipJob::SetCurrAction(const QString &aText)
{
    // Handlers hear of real changes; setting the same text again is silent.
    if (aText == FCurrAction)
        return;
    FCurrAction = aText;
    if (OnCurrActionChanged)
        OnCurrActionChanged(this);
}

void TSipJob::OnTimer(TMessage &aMsg)
{
    // A WM_TIMER already queued can still arrive after KillTimer, hence the check for a finished
    // job.
    if (aMsg.Msg != WM_TIMER || FFinished)
        return;
    // The overall limit: no answer within kWaitResponseMs ends the job, however many resends are
    // left.
    if (aMsg.WParam == kJobResponseTimer) {
        StopTimers();
        Done(408, QStringLiteral("timeout"));
        return;
    }
    if (aMsg.WParam != kJobResendTimer)
        return;
    ++FCountDubles;
    // A 2xx to an INVITE goes until its ACK or for 32 s; a request four times in 8 s.
    const bool answer = FLastSendedMsg && FLastSendedMsg->AnswerCode >= 200 && FLastSendedMsg->AnswerCode < 300
        && FLastSendedMsg->Method == QLatin1String("INVITE");
    // With a tick of 2 s, a request goes out at once and again on ticks 1, 2 and 3, which makes
    // four; tick 4 gives up at 8 s. For a 2xx the limit is 32 s / 2 s = 16 ticks.
    const int ticks = answer ? static_cast<int>(kAnswerResendMs / kResendMs) : 4;
    if (FCountDubles < ticks) {
        bool allowed = true;
        // A handler may veto this one resend. The tick has been counted all the same, so a veto
        // does not prolong the job.
        if (FSIP.OnCanResendMessage)
            FSIP.OnCanResendMessage(this, allowed);
        if (allowed && FLastSendedMsg)
            FSIP.SendPreparedMsg(*FLastSendedMsg);
        return;
    }
    KillTimer(FWnd, kJobResendTimer);
    // A job that has sent nothing yet has no last message; an empty one stands in for it.
    const TSipMsg none;
    OnRetransmitsExhausted(FLastSendedMsg ? *FLastSendedMsg : none);
}

// An ACK gets no answer, so silence after it is no failure. Silence after anything else ends the
// job with 408.
void TSipJob::OnRetransmitsExhausted(const TSipMsg &aLast)
{
    if (aLast.Method != QLatin1String("ACK"))
        Done(408, QStringLiteral("timeout"));
}

// Builds the challenged request again from the 401 or 407 in aMsg. The answer names the request's
// method and still carries its To, from which the target is taken; Refer-To falls back to the
// job's own ReferTarget when the answer has none.
void TSipJob::RepeatWithAuth(const TSipMsg &aMsg)
{
    TSipMsg msg;
    const QString target = ExtractSipUri(aMsg.GetTagValue(QStringLiteral("To")));
    const QString method = aMsg.Method;
    if (method == QLatin1String("REGISTER"))
        FSIP.FillREGISTER(&aMsg, msg);
    else if (method == QLatin1String("INVITE"))
        FSIP.FillINVITE(target, &aMsg, msg, nullptr);
    else if (method == QLatin1String("BYE"))
        FSIP.FillBYE(target, &aMsg, msg);
    else if (method == QLatin1String("ACK"))
        FSIP.FillACK(target, &aMsg, msg);
    else if (method == QLatin1String("CANCEL"))
        FSIP.FillCANCEL(target, &aMsg, msg);
    else if (method == QLatin1String("REFER"))
        FSIP.FillREFER(target, ExtractSipUri(aMsg.GetTagValue(QStringLiteral("Refer-To"), ReferTarget())), &aMsg, msg);
    else if (method == QLatin1String("INFO"))
        FSIP.FillINFO(target, DTMFCodeSending(), &aMsg, msg);
    else
        return;
    // The repeat goes through SendMsg like a first request, so it gets the next CSeq number and
    // fresh resends.
    SendMsg(msg);
}

// Every message of the job passes here to get the dialog's marks: the job's Call-ID, the far end's
// tag once learnt, and the CSeq number. It also becomes the message that OnTimer resends and
// AnswersPending compares with.
void TSipJob::SendMsg(TSipMsg &aMsg)
{
    if (aMsg.GetTagValue(QStringLiteral("Call-ID")) != CallID)
        aMsg.EnsureExistTag(QStringLiteral("Call-ID"), CallID);
    // Requests inside a dialog must name the far end's tag; a To that already has one is left
    // alone.
    if (TSipOneTag *to = aMsg.GetTagByName(QStringLiteral("To")); to && !FToTag.isEmpty() && !to->Content.contains(QStringLiteral(";tag=")))
        to->Content += QStringLiteral(";tag=") + FToTag;
    // One number space per dialog and direction: a new request takes the next number; ACK
    // and CANCEL keep the number of the INVITE they belong to.
    if (aMsg.AnswerCode == 0 && !aMsg.Method.isEmpty() && aMsg.Method != QLatin1String("ACK")
        && aMsg.Method != QLatin1String("CANCEL")) {
        // The first request sets the start, later ones count on: if a REGISTER leaves with 5, its
        // repeat with credentials leaves with 6. An answer to number 5 arriving after that no
        // longer matches in AnswersPending.
        FLocalCSeq = FLocalCSeq == 0 ? aMsg.MethodTimes : FLocalCSeq + 1;
        aMsg.MethodTimes = FLocalCSeq;
        aMsg.EnsureExistTag(QStringLiteral("CSeq"), QString::number(FLocalCSeq) + QLatin1Char(' ') + aMsg.Method);
    }
    if (!aMsg.Method.isEmpty()) {
        // Kept as a copy parsed from the generated text, so the caller's message may go away, and
        // an answer built here gets its AnswerCode parsed, which OnTimer and AnswersPending rely
        // on.
        FLastSendedMsg = std::make_unique<TSipMsg>();
        FLastSendedMsg->LoadFromString(aMsg.GenerateUtf8Msg());
        FCountDubles = 0;
        // Restarts the resend period for this message. Without it a repeat after a challenge would
        // not be resent, because ProcessMsg has just stopped both timers.
        SetTimer(FWnd, kJobResendTimer, kResendMs);
    }
    FSIP.SendPreparedMsg(aMsg);
}

// Tells whether aMsg is what the last sent message waits for. A request waits for an answer with
// its method and number; an answer waits for the ACK with its number. Before anything was sent,
// everything counts as awaited.
bool TSipJob::AnswersPending(const TSipMsg &aMsg) const
{
    if (!FLastSendedMsg)
        return true;
    const TSipMsg &last = *FLastSendedMsg;
    if (last.AnswerCode == 0)
        return aMsg.AnswerCode != 0 && aMsg.Method == last.Method && aMsg.MethodTimes == last.MethodTimes;
    return aMsg.AnswerCode == 0 && aMsg.Method == QLatin1String("ACK") && aMsg.MethodTimes == last.MethodTimes;
}

// The handling common to all jobs: stop the timers when the awaited message came, learn the tag,
// then deal with 100, 200 and challenges. Derived jobs call this first and must check Finished()
// afterwards, since a second challenge ends the job in here.
void TSipJob::ProcessMsg(const TSipMsg &aMsg)
{
    const bool pending = AnswersPending(aMsg);
    if (pending) {
        // The far end has reacted, so resending stops. Whatever is sent next through SendMsg
        // starts the resend timer again.
        FCountDubles = 0;
        StopTimers();
    }
    // The far end's tag comes from its answers; the To of its own requests names our side.
    const bool dialogAnswer = aMsg.AnswerCode > 100 && aMsg.AnswerCode < 300 && aMsg.Method == QLatin1String("INVITE");
    // Provisional answers above 100 count too: a 180 can already carry the tag that later requests
    // of the dialog need.
    const QString tag = FLearnToTag && dialogAnswer ? SipToTag(aMsg.GetTagValue(QStringLiteral("To"))) : QString();
    if (!tag.isEmpty())
        FToTag = tag;
    // An answer to an earlier request (a copy, or one overtaken) changes nothing here.
    if (aMsg.AnswerCode == 0 || !pending)
        return;
    if (aMsg.AnswerCode == 100) {
        // 100 means the request arrived but is not decided. Resending stays off, while the wait
        // for the final answer starts anew.
        RestartResponseTimer();
    } else if (aMsg.AnswerCode == 200) {
        // The credentials were accepted, so a later challenge to the same method may be answered
        // again.
        FLastAuthMethod.clear();
    } else if (aMsg.AnswerCode == 401 || aMsg.AnswerCode == 407) {
        // One repeat per method: a second challenge in a row means that the credentials were
        // refused, and repeating them would go on without end.
        if (aMsg.Method != FLastAuthMethod) {
            FLastAuthMethod = aMsg.Method;
            RepeatWithAuth(aMsg);
        } else {
            Done(aMsg.AnswerCode, kAuthFailed);
        }
    }
}

void TSipJob::Start()
{
    // Counts from the real start, replacing the time noted by the constructor.
    ActivateTime = static_cast<Cardinal>(FSIP.Clock());
    if (FSIP.OnJobActiveted)
        FSIP.OnJobActiveted(this);
}

void TSipJob::Done(Integer aCode, const QString &aText)
{
    // The first error stays. A later Done with another code changes neither code nor text, and
    // JobDone ignores a job that has already finished.
    if (ErrorCode == 0) {
        ErrorCode = aCode;
        FErrorMessage = aText;
    }
    FSIP.JobDone(this);
}

// --- registration jobs ---

void TSipJobRegister::Start()
{
    TSipJob::Start();
    SetCurrAction(QStringLiteral("Соединение с сервером..."));
    TSipMsg msg;
    FSIP.FillREGISTER(nullptr, msg);
    SendMsg(msg);
}

void TSipJobRegister::RepeatWithAuth(const TSipMsg &aMsg)
{
    // Keeps the challenge, so that a REGISTER asked again for a longer time can carry credentials
    // from the start instead of being challenged first.
    FChallenge = std::make_unique<TSipMsg>();
    FChallenge->LoadFromString(aMsg.GenerateUtf8Msg());
    TSipJob::RepeatWithAuth(aMsg);
}

void TSipJobRegister::SendMsg(TSipMsg &aMsg)
{
    // Set here rather than in Start, so the first REGISTER, its repeat with credentials and the
    // one after a 423 all ask for the current RegisterExpires.
    if (aMsg.Method == QLatin1String("REGISTER"))
        aMsg.EnsureExistTag(QStringLiteral("Expires"), QString::number(FSIP.RegisterExpires()));
    TSipJob::SendMsg(aMsg);
}

// Turns the final answer into the end of the job. 401 and 407 are left to the base class, which
// either repeats the request or finishes the job.
void TSipJobRegister::ProcessMsg(const TSipMsg &aMsg)
{
    TSipJob::ProcessMsg(aMsg);
    if (Finished() || aMsg.Method != QLatin1String("REGISTER"))
        return;
    if (aMsg.AnswerCode == 200) {
        // Must be stored before Done, because JobDone reads Granted() to schedule the refresh.
        FGranted = GrantedBy(aMsg);
        Done(0, QString());
    } else if (aMsg.AnswerCode == 423 && AskAgainForLonger(aMsg)) {
        return;
    } else if (aMsg.AnswerCode >= 300 && aMsg.AnswerCode != 401 && aMsg.AnswerCode != 407) {
        // Any other final refusal ends the job too, so the back-off takes over.
        Done(aMsg.AnswerCode, aMsg.AnswerText);
    }
}

// Handles 423, the registrar's "too brief". If 300 was asked for and Min-Expires says 600, 600 is
// asked for next. A missing or unreadable value, one not above ours, one above 86400, or a second
// 423 returns false, and the refusal then ends the job.
bool TSipJobRegister::AskAgainForLonger(const TSipMsg &aMsg)
{
    Integer least = 0;
    if (FAskedForLonger || !TryStrToInt(aMsg.GetTagValue(QStringLiteral("Min-Expires")).trimmed(), least)
        || least <= FSIP.RegisterExpires() || least > kMaxRegisterExpires)
        return false;
    FAskedForLonger = true;
    // Stored in the agent, not in the job, so later refreshes ask for the longer time at once.
    // SetHostSip sets it back for another server.
    FSIP.SetRegisterExpires(least);
    // The registrar may challenge the new REGISTER again: that is answered once more.
    FLastAuthMethod.clear();
    TSipMsg msg;
    // FChallenge is null when no challenge came before the 423; the REGISTER is then built as a
    // first one.
    FSIP.FillREGISTER(FChallenge.get(), msg);
    SendMsg(msg);
    return true;
}

Integer TSipJobRegister::GrantedBy(const TSipMsg &aOk)
{
    // RFC 3261 10.2.4: our own contact's expires parameter, else the Expires header.
    const QString ours = ExtractSipUri(FSIP.GetInfoContact());
    Integer seconds = 0;
    // The answer may list contacts of other devices of the same user, so the address has to be
    // compared with ours before its time is taken.
    for (const QString &contact : SipHeaderValues(aOk, QStringLiteral("Contact")))
        if (SipAddrSpec(contact).compare(ours, Qt::CaseInsensitive) == 0
            && TryStrToInt(SipHeaderParam(contact, QStringLiteral("expires")), seconds) && seconds > 0)
            return seconds;
    if (TryStrToInt(aOk.GetTagValue(QStringLiteral("Expires")).trimmed(), seconds) && seconds > 0)
        return seconds;
    // 0 means that the registrar named no time; JobDone then counts with the time that was asked
    // for.
    return 0;
}

void TSipJobRegister::Done(Integer aCode, const QString &aText)
{
    // The text is set before the base Done, so handlers told by JobDone already see the final
    // state.
    SetCurrAction(aCode != 0 ? QStringLiteral("Не в сети") : QStringLiteral("В сети"));
    TSipJob::Done(aCode, aText);
}

void TSipJobRegisterOff::Start()
{
    TSipJob::Start();
    SetCurrAction(QStringLiteral("Не в сети"));
    TSipMsg msg;
    FSIP.FillREGISTER(nullptr, msg);
    SendMsg(msg);
}

void TSipJobRegisterOff::SendMsg(TSipMsg &aMsg)
{
    if (aMsg.Method == QLatin1String("REGISTER")) {
        // Expires 0 asks the registrar to remove the contact instead of renewing it.
        aMsg.EnsureExistTag(QStringLiteral("Expires"), QStringLiteral("0"));
        aMsg.EnsureExistTag(QStringLiteral("Call-ID"), CallID);
    }
    TSipJob::SendMsg(aMsg);
}

// Any final answer except a challenge ends the job. A refusal ends it too, as the agent already
// counts itself as unregistered.
void TSipJobRegisterOff::ProcessMsg(const TSipMsg &aMsg)
{
    TSipJob::ProcessMsg(aMsg);
    if (Finished() || aMsg.Method != QLatin1String("REGISTER"))
        return;
    if (aMsg.AnswerCode == 200)
        Done(0, QString());
    else if (aMsg.AnswerCode >= 300 && aMsg.AnswerCode != 401 && aMsg.AnswerCode != 407)
        Done(aMsg.AnswerCode, aMsg.AnswerText);
}

// --- TSipCallDevice ---

void TSipCallDevice::SetPhoneState(TTElephonyState aState)
{
    if (aState == FPhoneState)
        return;
    FPhoneState = aState;
    if (OnPhoneStateChanged)
        OnPhoneStateChanged(this);
}

// --- TSIPvoip ---

TSIPvoip::TSIPvoip()
{
    // Seconds since 1970, replaceable from outside. Registration age and the lifetime of server
    // transactions are both measured with it.
    Clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    FWindowHandle = AllocateHWnd([this](TMessage &aMsg) { OnTimer(aMsg); });
    SetTimer(FWindowHandle, kAgentKeepAliveTimer, kKeepAliveMs);
    SetTimer(FWindowHandle, kAgentReconnectTimer, 60000);
    FReconnectRunning = true;
    AddClassLog(LogClassOf<TSipLogObject>(), QStringLiteral("sip.log"), -1);
    SipSocket().OnUDPClosed = TEvent<TUDPClient *>(FLifetime, this, &TSIPvoip::OnUDPClosed);
    SDPDef.Clear();
    SDPDef.SDPPort = 2002;
    SetTelephonyEvents(std::make_unique<TSipCallDevice>());
}

// Takes ownership of the device, which must not be null: it is used without a check here and in
// the call handling. The old device loses its handler before it is destroyed.
void TSIPvoip::SetTelephonyEvents(std::unique_ptr<TSipCallDevice> aDevice)
{
    if (FTelephonyEvents)
        FTelephonyEvents->OnPhoneStateChanged = nullptr;
    FTelephonyEvents = std::move(aDevice);
    FTelephonyEvents->OnPhoneStateChanged = TEvent<TSipCallDevice *>(FLifetime, this, &TSIPvoip::OnPhoneStateChanged);
}

// Null when there is no active job, and also when the active job is not a call.
TSipJobCallBase *TSIPvoip::ActiveCall() const
{
    return dynamic_cast<TSipJobCallBase *>(FActiveJob);
}

void TSIPvoip::Call(const QString &aUri, void *aElementObj, const TEvent<TSipJobCallBase *> &aOnSSession,
                    const TEvent<TSipJobCallBase *> &aOnESession)
{
    // One active job at a time: a further outgoing call is refused before a job is created for it.
    if (FActiveJob) {
        FTelephonyEvents->SetPhoneState(tsCallFailed);
        return;
    }
    NewCallID();
    auto job = std::make_unique<TSipJobCallOut>(*this);
    TSipJobCallOut *call = job.get();
    // Set before Start, so that whatever Start triggers already finds this call as the active one.
    FActiveJob = call;
    FJobList.push_back(std::move(job));
    call->ElementObj = aElementObj;
    call->OnStartSession = aOnSSession;
    call->OnEndSession = aOnESession;
    QString user = GetSipUser(aUri);
    // Digits after "#" are tones, not part of the number: user "100#25" calls 100 and hands "25"
    // to the job before it starts.
    const qsizetype hash = user.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        call->SendDTMFSignels(user.mid(hash + 1));
        user.truncate(hash);
    }
    call->Uri = QStringLiteral("sip:") + user + QLatin1Char('@') + GetSipHost(aUri);
    try {
        call->Start();
        FTelephonyEvents->CallOut();
    } catch (...) {
        LogException(QStringLiteral("TSIPvoip.Call"), std::current_exception());
        FTelephonyEvents->SetPhoneState(tsCallFailed);
        // Done can throw as well. The caller must still get control back with no active job left
        // behind.
        try {
            call->Done(-2, QStringLiteral("Внутренняя ошибка"));
        } catch (...) {
        }
        FActiveJob = nullptr;
    }
}

void TSIPvoip::UpdateOtherCallsCount()
{
    int count = 0;
    for (const auto &job : FJobList)
        if (auto *in = dynamic_cast<TSipJobCallIn *>(job.get()); in && in != FActiveJob && !in->Accepted())
            ++count;
    FTelephonyEvents->SetOtherCallsCount(count);
}

void TSIPvoip::OnPhoneStateChanged(TSipCallDevice *aSender)
{
    if (aSender == FTelephonyEvents.get())
        LogMsg(QStringLiteral("phone=") + PhoneStateName(aSender->PhoneState()));
    // Once the device is free and ready, the first call in list order that still rings takes it
    // over.
    if (!FTelephonyEvents->GetIsDeviceBusy() && FTelephonyEvents->PhoneState() == tsReady) {
        TSipJobCallIn *waiting = nullptr;
        for (const auto &job : FJobList)
            if (auto *in = dynamic_cast<TSipJobCallIn *>(job.get()); in && !in->Accepted() && !in->Finished()) {
                waiting = in;
                break;
            }
        if (waiting) {
            // A call that has failed or ended may still hold the active place; it gives way to the
            // waiting one. An active call in another state keeps its place.
            if (TSipJobCallBase *call = ActiveCall(); call && (call->PhoneState() == tsCallFailed || call->PhoneState() == tsCallEnd))
                FActiveJob = nullptr;
            if (!FActiveJob) {
                FActiveJob = waiting;
                waiting->SipVisualInOut()->ActiveChanged();
            }
        }
    }
    UpdateOtherCallsCount();
}

// Takes an INVITE that belongs to no job. Each early refusal returns before a job exists; from the
// creation of the job on, a failure must both answer the caller and call Done, or the job would
// stay in the list and count as ringing.
void TSIPvoip::NewIncomingCall(TSipMsg &aMsg)
{
    SendANSWER(100, &aMsg, nullptr);
    Integer refuse = 0;
    if (OnSIPMsgGetError)
        OnSIPMsgGetError(aMsg, refuse);
    if (refuse != 0) {
        SendANSWER(refuse, &aMsg, nullptr);
        return;
    }
    // A few calls ring at once; more callers hear that the line is busy, and nothing else
    // happens for them (no job, no media socket, no popup).
    if (RingingCalls() >= kMaxRingingCalls) {
        SendANSWER(486, &aMsg, nullptr);
        return;
    }
    // The tag is written into the request before the job and the later answers read it. A To that
    // already has a tag keeps it.
    if (TSipOneTag *to = aMsg.GetTagByName(QStringLiteral("To")); to && !to->Content.contains(QStringLiteral(";tag=")))
        to->Content += QStringLiteral(";tag=") + FRndMyTag;
    TSipJobCallIn *call = nullptr;
    try {
        auto job = std::make_unique<TSipJobCallIn>(*this);
        call = job.get();
        FJobList.push_back(std::move(job));
        // With a busy device or another active job the call just waits; OnPhoneStateChanged may
        // make it active later.
        if (!FTelephonyEvents->GetIsDeviceBusy() && !FActiveJob)
            FActiveJob = call;
        // Replaces the id made by the constructor with the caller's. GetJobByCallID needs it to
        // bring the ACK, BYE and CANCEL of this call to the job.
        call->CallID = aMsg.GetTagValue(QStringLiteral("Call-ID"));
        // Has to come before OfferRefused, which tells the outcome of reading the INVITE.
        call->ProcessMsg(aMsg);
        if (call->OfferRefused()) {
            SendANSWER(488, &aMsg, nullptr);
            call->Done(488, SipStatusText(488));
            return;
        }
        call->Start();
        call->SetPhoneStateField(tsCallIn);
        if (FActiveJob == call)
            FTelephonyEvents->CallIn(GetSipUser(call->Uri));
        else
            UpdateOtherCallsCount();
        SendANSWER(180, &aMsg, nullptr);
    } catch (const EConvertError &) {
        // An offer that cannot be read, or without a codec of ours.
        SendANSWER(488, &aMsg, nullptr);
        // Still null when the job's constructor threw; then there is nothing to end.
        if (call)
            call->Done(488, SipStatusText(488));
    } catch (const EUDPError &e) {
        // No media port free now: the caller hears busy, the log says why in one line.
        LogMsg(QStringLiteral("no media socket for a call: ") + e.Message());
        SendANSWER(486, &aMsg, nullptr);
        if (call)
            call->Done(-2, QStringLiteral("Внутренняя ошибка"));
    } catch (...) {
        LogException(QStringLiteral("TSIPvoip.NewIncomingCall"), std::current_exception());
        SendANSWER(486, &aMsg, nullptr);
        if (call)
            call->Done(-2, QStringLiteral("Внутренняя ошибка"));
    }
}

// Counts incoming calls neither accepted nor finished, including the one on the device.
// NewIncomingCall compares this with kMaxRingingCalls.
int TSIPvoip::RingingCalls() const
{
    int count = 0;
    for (const auto &job : FJobList)
        if (auto *in = dynamic_cast<TSipJobCallIn *>(job.get()); in && !in->Accepted() && !in->Finished())
            ++count;
    return count;
}

namespace {

// What tells a request's copies from other requests (RFC 3261 17.2.3, for peers with and
// without the branch cookie alike): the top Via, the Call-ID and the CSeq. An answer carries
// the same three of its request.
QString SipServerTransactionKey(const TSipMsg &aMsg)
{
    return aMsg.GetTagValue(QStringLiteral("Via")) + QLatin1Char('\n') + aMsg.GetTagValue(QStringLiteral("Call-ID"))
        + QLatin1Char('\n') + QString::number(aMsg.MethodTimes) + QLatin1Char(' ') + aMsg.Method;
}

} // namespace

// Recognises a request that came before and repeats the last answer to it. Returns true when the
// request is a copy and needs no more handling. A new request is noted and returns false.
bool TSIPvoip::AbsorbRetransmission(const TSipMsg &aRequest)
{
    // An ACK has no answer; the copies of one change nothing either.
    if (aRequest.Method == QLatin1String("ACK"))
        return false;
    const Int64 now = Clock();
    // Old entries go whenever a request other than an ACK arrives, so no timer is needed. The age
    // counts from the last answer, or from arrival if none was kept; copies do not extend it.
    std::erase_if(FServerTransactions, [now](const TServerTransaction &t) { return now - t.Touched > kServerTransactionSeconds; });
    const QString key = SipServerTransactionKey(aRequest);
    for (const TServerTransaction &t : FServerTransactions) {
        if (t.Key != key)
            continue;
        // The bytes as they went, so that the copy is the same answer to the letter.
        if (!t.LastAnswer.isEmpty() && SipSocket().Active()) {
            SipSocket().SendStr(t.LastAnswer);
            if (OnSIPMsgSending) {
                TSipMsg copy;
                copy.LoadFromString(t.LastAnswer);
                OnSIPMsgSending(copy);
            }
        }
        // A copy that comes before the first answer is swallowed too. Otherwise a repeated INVITE
        // would reach the job a second time.
        return true;
    }
    // Keeps the list bounded during a flood of requests; the oldest entry is given up first.
    if (FServerTransactions.size() >= kMaxServerTransactions)
        FServerTransactions.pop_front();
    FServerTransactions.push_back(TServerTransaction{key, QByteArray(), now});
    return false;
}

// Each new answer replaces the one before: after 100 and then 180, a repeated INVITE gets the 180.
// An answer whose request is no longer listed is not kept.
void TSIPvoip::KeepAnswer(const TSipMsg &aAnswer)
{
    const QString key = SipServerTransactionKey(aAnswer);
    for (TServerTransaction &t : FServerTransactions)
        if (t.Key == key) {
            t.LastAnswer = aAnswer.GenerateUtf8Msg();
            t.Touched = Clock();
            return;
        }
}

TSIPvoip::~TSIPvoip()
{
    // Teardown goes from the outside in: first the state and the handlers, so nobody is called
    // back, then FLifetime and the timer window, then the socket, and the jobs last. The socket's
    // close handler is removed before closing, so the closing is not taken for a lost connection.
    FActive = false;
    FRegistered = false;
    OnSipStateChanged = nullptr;
    OnJobActiveted = nullptr;
    OnJobDone = nullptr;
    OnSIPMsgRcv = nullptr;
    OnCanResendMessage = nullptr;
    OnSIPMsgSending = nullptr;
    OnLogMsg = nullptr;
    FLifetime.Close();
    DeallocateHWnd(FWindowHandle);
    SipSocket().OnUDPClosed = nullptr;
    try {
        SipSocket().SetActive(false);
    } catch (...) {
    }
    FActiveJob = nullptr;
    FJobList.clear();
    FEndedJobs.clear();
}

TSipJob *TSIPvoip::GetJobByIndex(int aIndex) const
{
    return aIndex < 0 || aIndex >= JobCount() ? nullptr : FJobList[static_cast<size_t>(aIndex)].get();
}

TSipJob *TSIPvoip::GetJobByCallID(const QString &aCallID) const
{
    for (const auto &job : FJobList)
        if (job->CallID == aCallID)
            return job.get();
    return nullptr;
}

void TSIPvoip::SetActive(bool aValue)
{
    if (aValue == FActive)
        return;
    // The state is told first, then a pending back-off is dropped, so the user's switch takes
    // effect at once instead of waiting for the timer.
    FActive = aValue;
    DoStateChanged();
    KillTimer(FWindowHandle, kAgentReconnectTimer);
    FReconnectRunning = false;
    UpdateRegistration();
}

// Takes "host" or "host:port". "host:5070" gives port 5070; "host" and "host:99999" give 5060, as
// a port outside 1 to 65535 is not taken. The same host and port again change nothing and keep the
// registration.
void TSIPvoip::SetHostSip(const QString &aHostPort)
{
    QString host = aHostPort;
    Integer port = 5060;
    const qsizetype colon = aHostPort.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = aHostPort.left(colon);
        Integer p = 0;
        if (TryStrToInt(aHostPort.mid(colon + 1), p) && p > 0 && p < 65536)
            port = p;
    }
    if (host == HostSip() && port == PortSip)
        return;
    try {
        SipSocket().SetActive(false);
    } catch (...) {
    }
    TSipMessenger::SetHostSip(host);
    PortSip = port;
    FRegistered = false;
    // A time raised by a 423 was the wish of the former registrar and does not hold for the new
    // one.
    FRegisterExpires = kRegisterExpires;
    FRndCallID = NewSipTag() + QLatin1Char('@') + aHostPort;
    UpdateRegistration();
}

void TSIPvoip::SetPortUser(Integer aPort)
{
    if (aPort == PortUser)
        return;
    PortUser = aPort;
    // The port is fixed when the socket opens, so the socket is closed here and UpdateRegistration
    // binds the new port when it opens it again.
    try {
        SipSocket().SetActive(false);
    } catch (...) {
    }
}

// True while a first success is still likely: the agent is wanted, not registered, and either no
// back-off runs or it is the first one of 3 s. From the second failure in a row it returns false
// while the timer runs.
bool TSIPvoip::GoingOnline() const
{
    if (!FActive || FRegistered)
        return false;
    return !FReconnectRunning || FReconnectTag < 2;
}

void TSIPvoip::DoStateChanged()
{
    // Success or switching off ends the series of failures, so the next back-off starts at 3 s
    // again.
    if (!FActive || FRegistered)
        FReconnectTag = 0;
    if (OnSipStateChanged)
        OnSipStateChanged(this);
}

// The job must be in the list before Start: if it ends during Start, JobDone looks it up there and
// ignores a job that it does not find.
void TSIPvoip::AddAndStart(std::unique_ptr<TSipJob> aJob)
{
    TSipJob *job = aJob.get();
    FJobList.push_back(std::move(aJob));
    job->Start();
}

// Moves FRegistered towards FActive: opens the socket and starts a register job, or signs off. It
// may be called at any change, as nothing is started when both already agree.
void TSIPvoip::UpdateRegistration()
{
    try {
        TUDPClient &socket = SipSocket();
        if (FActive && !socket.Active()) {
            socket.Init(HostSip(), static_cast<Word>(PortSip), PortUser,
                        TOnUDPRead(FLifetime, this, &TSIPvoip::HandleDatagram), false, true);
            socket.SetAcceptOnlyFromHost(true);
            socket.SetActive(true);
            // Read back after opening, so PortUser holds the port that the socket reports.
            PortUser = socket.BindPort();
        }
        // While a sign-off still has to be sent the socket stays open; JobDone closes it
        // afterwards.
        if (!FActive && !(FRegistered && !UserPwd.isEmpty()))
            socket.SetActive(false);
    } catch (...) {
        LogException(QStringLiteral("TSIPvoip.UpdateRegistration"), std::current_exception());
        FRegistered = false;
        if (FActive)
            TryReconnect();
    }
    if (FActive == FRegistered)
        return;
    if (FActive) {
        if (!SipSocket().Active())
            return; // the back-off tries again
        KillTimer(FWindowHandle, kAgentReconnectTimer);
        FReconnectRunning = false;
        AddAndStart(std::make_unique<TSipJobRegister>(*this));
        return;
    }
    // Without a password no sign-off is sent; the state just changes and the socket closes.
    if (UserPwd.isEmpty()) {
        FRegistered = false;
        try {
            SipSocket().SetActive(false);
        } catch (...) {
        }
        DoStateChanged();
        return;
    }
    auto off = std::make_unique<TSipJobRegisterOff>(*this);
    // Cleared before the sign-off starts: the agent counts as offline at once, whatever the server
    // answers.
    FRegistered = false;
    DoStateChanged();
    AddAndStart(std::move(off));
}

// Waits longer after each failure: 3 s, then 2 * 10 - 7 = 13 s, then 23 s, up to 993 s at the
// limit of 100.
void TSIPvoip::TryReconnect()
{
    KillTimer(FWindowHandle, kAgentReconnectTimer);
    if (FReconnectTag < 100)
        ++FReconnectTag;
    const UINT interval = FReconnectTag == 1 ? 3000u : static_cast<UINT>(FReconnectTag * 10000 - 7000);
    SetTimer(FWindowHandle, kAgentReconnectTimer, interval);
    FReconnectRunning = true;
}

// The single way out for a job. It marks the job as finished, applies the outcome of a
// registration, tells the handlers and moves the job to FEndedJobs. Unknown or already finished
// jobs are ignored, so Done may be called twice.
void TSIPvoip::JobDone(TSipJob *aJob)
{
    auto it = std::find_if(FJobList.begin(), FJobList.end(), [aJob](const auto &j) { return j.get() == aJob; });
    if (it == FJobList.end() || aJob->FFinished)
        return;
    aJob->FFinished = true;
    aJob->StopTimers();
    if (dynamic_cast<TSipJobRegister *>(aJob)) {
        const bool registered = aJob->ErrorCode == 0;
        // A refresh that succeeds changes nothing visible, so the state is told just when it
        // really turns.
        if (registered != FRegistered) {
            FRegistered = registered;
            DoStateChanged();
        }
        if (FRegistered) {
            FLastRegistered = Clock();
            const Int64 granted = static_cast<TSipJobRegister *>(aJob)->Granted();
            const Int64 lasts = granted > 0 ? granted : FRegisterExpires;
            // Refreshes 4 s before the end, or at half time for short grants: 60 s gives max(30,
            // 56) = 56, 6 s gives max(3, 2) = 3. The result stays between 1 s and
            // kReRegisterSeconds.
            FRefreshSeconds = std::clamp<Int64>(std::max<Int64>(lasts / 2, lasts - 4), 1, kReRegisterSeconds);
            SetTimer(FWindowHandle, kAgentRefreshTimer, static_cast<UINT>(FRefreshSeconds * 1000));
        }
        if (aJob->ErrorCode != 0 && FActive)
            TryReconnect();
        // Switched off while the REGISTER was under way: UpdateRegistration now signs off or
        // closes the socket.
        if (!FActive)
            UpdateRegistration();
    } else if (dynamic_cast<TSipJobRegisterOff *>(aJob)) {
        // Switched on again during the sign-off: the registration is brought up to date. Otherwise
        // the socket closes if this job, still in the list here, is the last one, so a running
        // call keeps it.
        if (FActive)
            UpdateRegistration();
        else if (FJobList.size() == 1)
            SipSocket().Terminate();
    }
    if (OnJobDone)
        OnJobDone(aJob);
    if (FActiveJob == aJob)
        FActiveJob = nullptr;
    UpdateOtherCallsCount();
    // The job may be running one of its own methods: it is freed once that has returned.
    it = std::find_if(FJobList.begin(), FJobList.end(), [aJob](const auto &j) { return j.get() == aJob; });
    if (it != FJobList.end()) {
        FEndedJobs.push_back(std::move(*it));
        FJobList.erase(it);
        RunOnMain(FLifetime, [this] { FEndedJobs.clear(); });
    }
}

bool TSIPvoip::SendPreparedMsg(TSipMsg &aMsg)
{
    KillTimer(FWindowHandle, kAgentKeepAliveTimer);
    // A closed socket while the agent is wanted means that the connection is lost: the state drops
    // and the back-off starts. The message itself is not queued; the caller gets false.
    if (!SipSocket().Active()) {
        LogMsg(QStringLiteral("UDP not Active \"") + aMsg.Header + QLatin1Char('"'));
        if (FActive) {
            FRegistered = false;
            DoStateChanged();
            TryReconnect();
        }
        return false;
    }
    const bool sent = TSipMessenger::SendPreparedMsg(aMsg);
    // An answer built here has its status line but no parsed code.
    if (aMsg.Header.startsWith(QLatin1String("SIP/")))
        KeepAnswer(aMsg);
    // Any traffic postpones the keep-alive; ProcessIncomingMsg does the same for received
    // messages.
    RestartKeepAlive();
    return sent;
}

void TSIPvoip::RestartKeepAlive()
{
    SetTimer(FWindowHandle, kAgentKeepAliveTimer, kKeepAliveMs);
}

void TSIPvoip::OnTimer(TMessage &aMsg)
{
    if (aMsg.Msg != WM_TIMER)
        return;
    if (aMsg.WParam == kAgentKeepAliveTimer) {
        KeepAliveTick();
    } else if (aMsg.WParam == kAgentRefreshTimer) {
        // SetTimer repeats until killed. One refresh per grant is wanted, and JobDone sets the
        // timer again after the next success.
        KillTimer(FWindowHandle, kAgentRefreshTimer);
        Refresh();
    } else if (aMsg.WParam == kAgentReconnectTimer) {
        KillTimer(FWindowHandle, kAgentReconnectTimer);
        FReconnectRunning = false;
        if (FActive && !FRegistered)
            UpdateRegistration();
    }
}

void TSIPvoip::KeepAliveTick()
{
    KillTimer(FWindowHandle, kAgentKeepAliveTimer);
    if (!FRegistered)
        return;
    // Within the refresh period an empty message is enough, and SendPreparedMsg starts the timer
    // again. Past it, a new REGISTER goes out, even if the refresh timer has not fired.
    if (Clock() - FLastRegistered < FRefreshSeconds) {
        TSipMsg keepAlive;
        SendPreparedMsg(keepAlive);
        return;
    }
    Refresh();
}

// FRegistered stays true while the new REGISTER runs, so a refresh does not show as going offline.
// The check for a running job prevents two registrations side by side.
void TSIPvoip::Refresh()
{
    if (FActive && FRegistered && !RegisterJobRunning())
        AddAndStart(std::make_unique<TSipJobRegister>(*this));
}

bool TSIPvoip::RegisterJobRunning() const
{
    return std::any_of(FJobList.begin(), FJobList.end(), [](const auto &aJob) {
        return dynamic_cast<TSipJobRegister *>(aJob.get()) && !aJob->Finished();
    });
}

void TSIPvoip::OnUDPClosed(TUDPClient *aSender)
{
    Log(QStringLiteral("TSIPvoip.OnUDPClosed()"));
    // While switched off, a closed socket is expected and needs no reconnecting.
    if (aSender == &SipSocket() && FActive) {
        FRegistered = false;
        DoStateChanged();
        TryReconnect();
    }
}

void TSIPvoip::HandleDatagram(TUDPClient *, const char *aBuffer, int aSize, const QString &aFromIP, Word aFromPort)
{
    if (aSize <= 0)
        return;
    TSipMsg msg;
    if (!msg.LoadFromString(QByteArray(aBuffer, aSize))) {
        LogMsg(QStringLiteral("dropped a datagram of %1 bytes from %2:%3").arg(aSize).arg(aFromIP).arg(aFromPort));
        return;
    }
    ProcessIncomingMsg(msg);
}

// Sorts a parsed message: first whether it concerns our user, then whether it is a copy, then its
// job, and last a new call. The order matters: copies must be caught before the job sees them.
void TSIPvoip::ProcessIncomingMsg(TSipMsg &aMsg)
{
    RestartKeepAlive();
    // The address may stand bare or in angle brackets (RFC 3261 20.10).
    if (!SipAddressOfUser(aMsg.GetTagValue(QStringLiteral("To")), UserLogin)
        && !SipAddressOfUser(aMsg.GetTagValue(QStringLiteral("From")), UserLogin)) {
        // Marked so that the handler can show the message as ignored; it goes no further.
        aMsg.Header = QStringLiteral("IGNORED*****************") + aMsg.Header;
        if (OnSIPMsgRcv)
            OnSIPMsgRcv(aMsg);
        return;
    }
    if (OnSIPMsgRcv)
        OnSIPMsgRcv(aMsg);
    // Nothing can be matched or answered without these.
    if (!aMsg.GetTagNameIsExist(QStringLiteral("Call-ID")) || !aMsg.GetTagNameIsExist(QStringLiteral("CSeq"))) {
        LogMsg(QStringLiteral("dropped, no Call-ID or CSeq: ") + aMsg.Header.left(200));
        return;
    }
    if (aMsg.AnswerCode == 0 && AbsorbRetransmission(aMsg))
        return;
    if (TSipJob *job = GetJobByCallID(aMsg.GetTagValue(QStringLiteral("Call-ID"), QStringLiteral("NULL")))) {
        job->ProcessMsg(aMsg);
        return;
    }
    // The job may have ended already, and a late answer has nothing left to act on.
    if (aMsg.AnswerCode != 0)
        return; // answers without a job are dropped, challenges included
    const QString method = ExtractWord(1, aMsg.Header);
    // The call is already gone here. The 200 gives the far end its final answer, so it stops
    // repeating the request.
    if (method == QLatin1String("BYE") || method == QLatin1String("CANCEL")) {
        SendANSWER(200, &aMsg, nullptr);
    } else if (method == QLatin1String("INVITE")) {
        NewIncomingCall(aMsg);
    }
}
