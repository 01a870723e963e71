/*
 * Carries a phone call from its first INVITE to its end, for calls placed here and calls that
 * arrive. Each incoming message goes first to the common base, which handles digit answers and a
 * REFER, then to the direction's own ProcessMsg, which acts on requests inside the dialog, answer
 * codes and the far end's requests. Hanging up has two stages: Bye stops the audio and sends BYE,
 * CANCEL or a refusal, and Done, usually reached when the answer comes, fixes the error code,
 * status text and times. FEnding keeps a second hang-up from starting, and Finished is tested
 * again after each base call because the base may have ended the job. Timers for ringing, queued
 * digits and a received BYE arrive through a hidden window owned by the call.
 */
#include "ZUD/Telephony/Data/SipCalls.h"

#include "SDK/Log.h"
#include "platform/Messages.h"

namespace {

// The three timers share one window, so their ids must stay distinct: OnCallTimer tells them apart
// by WParam alone.
constexpr UINT_PTR kCallEndTimer = 1;
constexpr UINT_PTR kCallByeTimer = 2;
constexpr UINT_PTR kCallRingTimer = 3;
// Our BYE goes at most this often before the call ends here without the far end's word.
constexpr int kCallByeTries = 2;
// The longest a hang-up waits for queued digits to go out, counted from the request to hang up.
constexpr UINT kCallEndAfterDTMFMs = 4000;
constexpr UINT kCallByeDelayMs = 100;
const QString kNoDigitsTaken = QStringLiteral("Абонент не принимает тоновый набор");

// Answers carry the method of the request they belong to, so the zero answer code is what
// separates a BYE from an answer to a BYE.
bool SipIsRequest(const TSipMsg &aMsg, const char *aMethod)
{
    return aMsg.AnswerCode == 0 && ExtractWord(1, aMsg.Header) == QLatin1String(aMethod);
}

// Takes the text between ";tag=" and the next semicolon: "<sip:100@host>;tag=ab1;x=2" gives "ab1".
// Without a tag the result is empty, which SendACK treats as no tag known.
QString SipFromTag(const QString &aFrom)
{
    const qsizetype t = aFrom.indexOf(QStringLiteral(";tag="));
    if (t < 0)
        return QString();
    const QString tag = aFrom.mid(t + 5);
    const qsizetype semi = tag.indexOf(QLatin1Char(';'));
    return semi < 0 ? tag : tag.left(semi);
}

} // namespace

// --- TSipVisualInOut ---

bool TSipVisualInOut::Active() const
{
    return SipCall.SIPVoip().ActiveJob() == &SipCall;
}

void TSipVisualInOut::ActiveChanged()
{
    if (!Active())
        return;
    if (SipCall.OnCurrActionChanged)
        SipCall.OnCurrActionChanged(&SipCall);
    auto *in = dynamic_cast<TSipJobCallIn *>(&SipCall);
    TSipCallDevice &device = SipCall.SIPVoip().TelephonyEvents();
    // The device is not told again when it already shows an incoming call, so activating the same
    // ringing call twice announces it once.
    if (in && !in->Accepted() && device.PhoneState() != tsCallIn)
        device.CallIn(GetSipUser(SipCall.Uri));
}

void TSipVisualInOut::SetMuteAll(bool aValue)
{
    if (aValue == FMuteAll)
        return;
    FMuteAll = aValue;
    if (SipCall.OnCurrActionChanged)
        SipCall.OnCurrActionChanged(&SipCall);
}

// --- TSipJobCallBase ---

TSipJobCallBase::TSipJobCallBase(TSIPvoip &aSIP) : TSipJob(aSIP)
{
    FCallWnd = AllocateHWnd([this](TMessage &aMsg) { OnCallTimer(aMsg); });
    FSipVisualInOut = aSIP.SipVisualInOutClass ? aSIP.SipVisualInOutClass(*this) : std::make_unique<TSipVisualInOut>(*this);
    // The counter lives in the agent's shared definition, so each call gets a session number of
    // its own: after 7 comes 8, with version 8 as well. SDPMy is filled after the step and so
    // holds the new numbers.
    ++aSIP.SDPDef.SDPSessionID;
    aSIP.SDPDef.SDPVersionID = aSIP.SDPDef.SDPSessionID;
    SDPMy.Assign(aSIP.SDPDef);
    SDPRcvd.Clear();
}

TSipJobCallBase::~TSipJobCallBase()
{
    // The window goes first, so no timer message can reach a call that is being taken apart.
    DeallocateHWnd(FCallWnd);
    try {
        // An exception leaving a destructor would end the program, so a failure to close the
        // socket is dropped.
        FUDPClient.SetActive(false);
    } catch (...) {
    }
}

void TSipJobCallBase::Start()
{
    TSipJob::Start();
    // The configured port is rounded down to even, then an arriving call adds 1 and a placed one
    // 2: 5005 becomes 5004, giving 5005 or 5006.
    const Integer base = (FSIP.SDPDef.SDPPort / 2) * 2;
    FUDPClient.Init(QString(), 0, base + (CallIn ? 1 : 2), nullptr, true, true);
    FUDPClient.SetActive(true);
    // The description must name the port really bound, which is known only once the socket is
    // open. The INVITE or the 200 that carries SDPMy therefore has to be built after this method
    // has run.
    SDPMy.SDPPort = FUDPClient.BindPort();
    // Without an address set, the description names the one the server reaches us at.
    if (SDPMy.SDPHost.isEmpty())
        SDPMy.SDPHost = FSIP.LocalIP();
}

void TSipJobCallBase::SetPhoneState(TTElephonyState aState)
{
    FPhoneState = aState;
    // The device follows the active call; a call in the background changes just its own field.
    if (FSIP.ActiveJob() == this)
        FSIP.TelephonyEvents().SetPhoneState(aState);
}

void TSipJobCallBase::StartSession()
{
    // A placed call with early media comes here at the 183 and again at the 200, with no
    // SessionStop between, so an override of SessionStart has to cope with a second start.
    FSessionInProgress = true;
    FSipVisualInOut->SessionStart();
    if (OnStartSession)
        OnStartSession(this);
}

void TSipJobCallBase::StopSession()
{
    if (FSessionInProgress) {
        // Cleared before the handlers run, so the Done that follows a Bye does not stop the
        // session or raise OnEndSession a second time.
        FSessionInProgress = false;
        try {
            FSipVisualInOut->SessionStop();
            if (OnEndSession)
                OnEndSession(this);
        } catch (...) {
            LogException(QStringLiteral("SessionEnd.SP"), std::current_exception());
        }
    }
    // Outside the session test, because the socket is opened in Start and must be closed even for
    // a call that never had audio. Errors are logged and not passed on, so that the end of the
    // call is still carried out.
    try {
        FUDPClient.SetActive(false);
    } catch (...) {
        LogException(QStringLiteral("SessionEnd.udp"), std::current_exception());
    }
}

// The local half of hanging up: nothing is sent here. The overrides call it first and then send
// what the stage of the call requires.
void TSipJobCallBase::Bye()
{
    KillTimer(FCallWnd, kCallEndTimer);
    FEndTimerOn = false;
    // From here on Done takes the default branch of its switch, so the closing text depends on
    // ErrorCode and no longer on the stage the call had reached.
    SetPhoneState(tsCallEnd);
    ByeByMe = true;
    StopSession();
}

bool TSipJobCallBase::FailureCode(Integer aCode) const
{
    // 401 and 407 are left out: they ask for credentials and lead to a repeated request, not to a
    // failed call.
    return aCode == 400 || (aCode >= 402 && aCode <= 406) || (aCode >= 408 && aCode <= 411)
        || (aCode >= 413 && aCode <= 415) || aCode == 420 || (aCode >= 480 && aCode <= 488)
        || (aCode >= 500 && aCode <= 505);
}

void TSipJobCallBase::ProcessMsg(const TSipMsg &aMsg)
{
    TSipJob::ProcessMsg(aMsg);
    if (Finished())
        return;
    // Any final answer to a digit but a challenge lets the next one go: a refused digit
    // must not hold up the rest, and the call goes on.
    const Integer code = aMsg.AnswerCode;
    if (code >= 200 && code != 401 && code != 407 && aMsg.Method == QLatin1String("INFO") && FDTMFSending) {
        FDTMFSending = false;
        if (code >= 300)
            DigitsRefused(code);
        // After a refusal the queue is empty and nothing more is sent, but this call still
        // completes a hang-up that was waiting for the digits.
        SendNextDTMF();
    } else if (SipIsRequest(aMsg, "REFER")) {
        // A transfer requested by the far end is not carried out: it is refused and the call is
        // hung up through the override of the direction in question.
        FSIP.SendANSWER(488, &aMsg, nullptr);
        Bye();
    }
}

void TSipJobCallBase::DigitsRefused(Integer aCode)
{
    // A far end that refuses one digit takes none (it cannot read them as INFO): the rest is
    // not sent, and the user is told.
    FSIP.LogMsg(QStringLiteral("DTMF REFUSED %1 %2, dropped: %3").arg(aCode).arg(FDTMFCode, FDTMFSignals));
    FDTMFSignals.clear();
    SetCurrAction(kNoDigitsTaken);
}

void TSipJobCallBase::OnRetransmitsExhausted(const TSipMsg &aLast)
{
    if (aLast.AnswerCode == 0 && aLast.Method == QLatin1String("BYE")) {
        // Zero stands for no answer at all; ByeAnswered treats it like a refusal and may send the
        // BYE once more.
        ByeAnswered(0);
        return;
    }
    // Our 2xx was never acknowledged: the caller may still think it is in the call, so the
    // dialog is ended with a BYE (RFC 3261 13.3.1.4).
    if (aLast.AnswerCode >= 200 && aLast.AnswerCode < 300 && aLast.Method == QLatin1String("INVITE")) {
        FSIP.LogMsg(QStringLiteral("ACK NOT RECEIVED ") + CallID);
        // Recorded before the BYE goes out, as Done keeps the first code that is not zero. The
        // call then ends as 408 even when the far end confirms the BYE with 200.
        if (ErrorCode == 0) {
            ErrorCode = 408;
            FErrorMessage = QStringLiteral("timeout");
        }
        Bye();
        return;
    }
    // A digit nobody answers is given up; the call and the digits after it go on.
    if (aLast.Method == QLatin1String("INFO") && FDTMFSending) {
        FSIP.LogMsg(QStringLiteral("INFO UNANSWERED ") + FDTMFCode);
        FDTMFSending = false;
        SendNextDTMF();
        return;
    }
    TSipJob::OnRetransmitsExhausted(aLast);
}

void TSipJobCallBase::Done(Integer aCode, const QString &aText)
{
    if (Finished())
        return;
    StopSession();
    // The first error wins: a code stored earlier is not replaced by the one passed in.
    if (ErrorCode == 0) {
        ErrorCode = aCode;
        FErrorMessage = aText;
    }
    const QString failed = QStringLiteral("Ошибка ") + QString::number(ErrorCode) + QLatin1Char(' ') + FErrorMessage;
    // The text depends on the state the call was in: before an answer it is a failure, while
    // talking a normal end, and for an unanswered arriving call a refusal. After Bye or a failure
    // branch has already set the state, the default case applies.
    switch (FPhoneState) {
    case tsConnecting:
    case tsRingBack:
    case tsSessionStarted:
        SetPhoneState(tsCallFailed);
        SetCurrAction(CallErrorText(ErrorCode, QStringLiteral("Соединение завершено. ") + failed));
        break;
    case tsTalking:
        SetPhoneState(tsCallEnd);
        SetCurrAction(QStringLiteral("Разговор завершен"));
        break;
    case tsCallIn:
        SetCurrAction(QStringLiteral("Отказ"));
        SetPhoneState(tsCallEnd);
        break;
    default:
        SetCurrAction(ErrorCode != 0 ? CallErrorText(ErrorCode, failed) : QStringLiteral("Разговор завершен"));
        break;
    }
    const Cardinal now = static_cast<Cardinal>(FSIP.Clock());
    // Zero means the call was never answered. Both times are then set to the activation time,
    // which gives a length of zero.
    if (StartedTime != 0) {
        EndTime = now;
    } else {
        StartedTime = ActivateTime;
        EndTime = ActivateTime;
    }
    // The common end, with the code kept above.
    TSipJob::Done(ErrorCode, FErrorMessage);
}

QString TSipJobCallBase::CallErrorText(Integer aCode, const QString &aDefault)
{
    switch (aCode) {
    case 402: return QStringLiteral("Необходима оплата");
    case 404: return QStringLiteral("Недоступен");
    case 408: return QStringLiteral("Не отвечает");
    case 486: return QStringLiteral("Занято");
    case 487: return QStringLiteral("Отмена (Вызов прерван)");
    case 503: return QStringLiteral("Сервис временно недоступен");
    default: return aDefault;
    }
}

// Gives the number sent in the INFO body: "*" is 10, "#" is 11 and "A" to "D" are 12 to 15, so "C"
// is 12 + 2 = 14. Other characters are passed on as they are.
QString TSipJobCallBase::DTMFCode(QChar aChar)
{
    if (aChar == QLatin1Char('*'))
        return QStringLiteral("10");
    if (aChar == QLatin1Char('#'))
        return QStringLiteral("11");
    if (aChar >= QLatin1Char('A') && aChar <= QLatin1Char('D'))
        return QString::number(12 + (aChar.unicode() - 'A'));
    return QString(aChar);
}

void TSipJobCallBase::SendDTMFSignels(const QString &aStr)
{
    // One INFO is outstanding at a time. For "12#" the 1 goes out now and the 2 waits in the queue
    // until the INFO for the 1 is answered or given up.
    FDTMFSignals += aStr;
    if (!FDTMFSending)
        SendNextDTMF();
}

void TSipJobCallBase::SendNextDTMF()
{
    if (FDTMFSignals.isEmpty()) {
        FDTMFSending = false;
        // A running end timer means ByeAfterDTMFSended is waiting for the queue. The last digit is
        // now settled, so the call is hung up without using up the rest of the time.
        if (FEndTimerOn) {
            KillTimer(FCallWnd, kCallEndTimer);
            FEndTimerOn = false;
            Bye();
        }
        return;
    }
    // Digits entered before the answer stay queued; a placed call comes back here when its 200
    // arrives.
    if (FPhoneState != tsTalking)
        return;
    FDTMFSending = true;
    const QChar ch = FDTMFSignals.at(0);
    FDTMFSignals.remove(0, 1);
    FSendedDTMFSignals += ch;
    FDTMFCode = DTMFCode(ch);
    TSipMsg info;
    FSIP.FillINFO(Uri, FDTMFCode, nullptr, info);
    info.EnsureExistTag(QStringLiteral("Call-ID"), CallID);
    SendMsg(info);
}

// Hangs up once the queued digits are out. The timer sets the limit in case an answer is late or
// the call is not in the talking state, where no digit is sent.
void TSipJobCallBase::ByeAfterDTMFSended()
{
    if (FDTMFSignals.isEmpty()) {
        Bye();
        return;
    }
    SetTimer(FCallWnd, kCallEndTimer, kCallEndAfterDTMFMs);
    FEndTimerOn = true;
    // Audio stops at once, but the phone state is left alone: SendNextDTMF sends only while it is
    // tsTalking.
    StopSession();
    if (!FDTMFSending)
        SendNextDTMF();
}

void TSipJobCallBase::ReferTo(const QString &aUri)
{
    FReferUri = aUri;
    TSipMsg refer;
    FSIP.FillREFER(Uri, aUri, nullptr, refer);
    refer.EnsureExistTag(QStringLiteral("Call-ID"), CallID);
    SendMsg(refer);
}

// Scans sent and queued digits together. Two "#" in a row form a pair, and an odd number of pairs
// gives 0, an even number 1: "##5" gives 0, "####" and "#5#" give 1. A "*" discards the pairs
// counted so far and gives -1 until the next "*", with "#" ignored in between: "##*1" gives -1,
// "##*1*" gives 1.
int TSipJobCallBase::DTMFState() const
{
    int s = 0;
    int c = 0;
    for (const QChar ch : FSendedDTMFSignals + FDTMFSignals) {
        if (ch == QLatin1Char('#')) {
            if (s > 0) {
                s = 0;
                ++c;
            } else if (s == 0) {
                s = 1;
            }
        } else if (ch == QLatin1Char('*')) {
            if (s < 0) {
                s = 0;
            } else {
                s = -1;
                c = 0;
            }
        } else if (s > 0) {
            s = 0;
        }
    }
    if (s < 0)
        return -1;
    return c % 2 == 0 ? 1 : 0;
}

// Answers -1 unless DTMFState is 0. Then "##12" gives 1, and "##12#9", ending in "#9", gives 0.
int TSipJobCallBase::GetIsReferStarted() const
{
    const QString text = FSendedDTMFSignals + FDTMFSignals;
    if (DTMFState() != 0 || text.size() < 2)
        return -1;
    return text.endsWith(QStringLiteral("#9")) ? 0 : 1;
}

void TSipJobCallBase::AddToCallNumberString(const QString &aStr)
{
    const QString user = GetSipUser(Uri);
    const qsizetype at = user.isEmpty() ? -1 : aStr.indexOf(user);
    if (at < 0)
        return;
    // With the far end's number 100, "100##205" transfers the call to 205 and "100#12" sends the
    // digits 1 and 2. The double sign must be tested first, since such text also begins with a
    // single "#". Text without the far end's number is ignored.
    const QString rest = aStr.mid(at + user.size());
    if (rest.startsWith(QStringLiteral("##")) && rest.size() > 2)
        ReferTo(MakeSipUri(rest.mid(2), FSIP.HostPortSip()));
    else if (rest.startsWith(QLatin1Char('#')) && rest.size() > 1)
        SendDTMFSignels(rest.mid(1));
}

void TSipJobCallBase::SendBye()
{
    // Counted before sending, so ByeAnswered sees 1 after the first BYE and may repeat it, and
    // sees 2 after the second and stops.
    ++FByesSent;
    TSipMsg bye;
    FSIP.FillBYE(Uri, nullptr, bye);
    SendMsg(bye);
}

void TSipJobCallBase::ByeAnswered(Integer aCode)
{
    if (aCode >= 200 && aCode < 300) {
        // Passing the stored code and text back leaves an earlier error, such as a missing ACK, as
        // the result of the call.
        Done(ErrorCode, FErrorMessage);
        return;
    }
    // 481: the far end has no such call left, so there is nothing to end there.
    if (aCode != 481 && FByesSent < kCallByeTries) {
        SendBye();
        return;
    }
    FSIP.LogMsg(QStringLiteral("BYE NOT CONFIRMED %1 (%2): the call is ended here").arg(CallID).arg(aCode));
    Done(ErrorCode, FErrorMessage);
}

void TSipJobCallBase::StartRingTimer(UINT aMs)
{
    SetTimer(FCallWnd, kCallRingTimer, aMs);
}

bool TSipJobCallBase::AnswerInDialog(const TSipMsg &aMsg)
{
    if (SipIsRequest(aMsg, "OPTIONS") || SipIsRequest(aMsg, "NOTIFY")) {
        FSIP.SendANSWER(200, &aMsg, nullptr);
        return true;
    }
    if (!SipIsRequest(aMsg, "INVITE"))
        return false;
    // A new offer before the call is answered (the first INVITE's copies never get here):
    // RFC 3261 14.2 has it refused with 500 and a time to try again.
    auto *in = dynamic_cast<TSipJobCallIn *>(this);
    // An arriving call is open to new offers once accepted, a placed one once its 200 has come.
    if ((in && !in->Accepted()) || (!in && !IsTalking)) {
        TSipMsg pending;
        FSIP.FillANSWER(500, &aMsg, pending);
        pending.Header = QStringLiteral("SIP/2.0 500 Server Internal Error");
        pending.AddTag(QStringLiteral("Retry-After"), QStringLiteral("1"));
        FSIP.SendPreparedMsg(pending);
        return true;
    }
    TSDPObj offer;
    // An empty body passes this test, as an INVITE may come without an offer; a body that is
    // present must name an origin and an address.
    if (!aMsg.Content.trimmed().isEmpty() && !TSDPObj::HasOriginAndAddress(aMsg.Content)) {
        FSIP.SendANSWER(488, &aMsg, nullptr);
        return true;
    }
    if (!offer.TryLoadFromMsg(aMsg)) {
        FSIP.SendANSWER(488, &aMsg, nullptr);
        return true;
    }
    // The offer was read just to check it. The answer repeats our description, and SDPRcvd and the
    // audio session stay as they were.
    FSIP.SendANSWER(200, &aMsg, &SDPMy);
    return true;
}

void TSipJobCallBase::ByeReceived(const TSipMsg &aMsg)
{
    // Sent for repeated copies as well, since a repeat means the far end may not have seen the
    // first 200. The end itself is started once.
    FSIP.SendANSWER(200, &aMsg, nullptr);
    if (FEnding > 0 || FByeTimerOn) {
        FSIP.LogMsg(QStringLiteral("M_BYE IGNORED"));
        return;
    }
    FByeTimerOn = true;
    SetTimer(FCallWnd, kCallByeTimer, kCallByeDelayMs);
}

void TSipJobCallBase::OnCallTimer(TMessage &aMsg)
{
    if (aMsg.Msg != WM_TIMER || Finished())
        return;
    // Windows timers repeat until they are killed, so each one is stopped here to fire a single
    // time.
    KillTimer(FCallWnd, aMsg.WParam);
    if (aMsg.WParam == kCallEndTimer) {
        FEndTimerOn = false;
        Bye();
    } else if (aMsg.WParam == kCallRingTimer) {
        RingTimeOver();
    } else if (aMsg.WParam == kCallByeTimer) {
        FByeTimerOn = false;
        // The user hung up during the short delay, so the answer to our own BYE or the limit on
        // its tries ends the call.
        if (FEnding > 0)
            return;
        // Makes any later Bye a no-op: the far end has already ended the dialog and needs no BYE
        // from us.
        ++FEnding;
        StopSession();
        Done(0, QString());
    }
}

// --- TSipJobCallOut ---

void TSipJobCallOut::Start()
{
    // The base has to run first: it opens the media socket and puts its port into SDPMy, which the
    // INVITE carries.
    TSipJobCallBase::Start();
    SetCurrAction(QStringLiteral("Соединение с сервером"));
    SetPhoneState(tsConnecting);
    auto invite = std::make_unique<TSipMsg>();
    FSIP.FillINVITE(Uri, nullptr, *invite, &SDPMy);
    FSendedInvite = std::move(invite);
    SendMsg(*FSendedInvite);
}

// A refusal is acknowledged with the refusal itself as reference; for a 200 the caller passes
// nullptr and the pending INVITE is used.
void TSipJobCallOut::SendACK(const TSipMsg *aRef)
{
    TSipMsg ack;
    FSIP.FillACK(Uri, aRef ? aRef : FSendedInvite.get(), ack);
    if (!FToTag.isEmpty())
        ack.EnsureExistTag(QStringLiteral("To"), QLatin1Char('<') + Uri + QStringLiteral(">;tag=") + FToTag);
    // An ACK is never answered, so it goes out directly and not through SendMsg.
    FSIP.SendPreparedMsg(ack);
}

void TSipJobCallOut::RepeatWithAuth(const TSipMsg &aMsg)
{
    if (aMsg.Method == QLatin1String("INVITE")) {
        // A challenge is a final answer to the INVITE and must be acknowledged before the new
        // INVITE with credentials replaces the pending one.
        SendACK(&aMsg);
        auto invite = std::make_unique<TSipMsg>();
        FSIP.FillINVITE(Uri, &aMsg, *invite, &SDPMy);
        SendMsg(*invite);
        // The INVITE now pending: a CANCEL or ACK takes its branch and number.
        FSendedInvite = std::move(invite);
        return;
    }
    TSipJob::RepeatWithAuth(aMsg);
}

void TSipJobCallOut::ProcessMsg(const TSipMsg &aMsg)
{
    TSipJobCallBase::ProcessMsg(aMsg);
    if (Finished())
        return;
    if (AnswerInDialog(aMsg))
        return;
    const Integer code = aMsg.AnswerCode;
    const bool toInvite = aMsg.Method == QLatin1String("INVITE");
    if (code == 180) {
        // When early media is already playing, a late 180 must not turn the state back to ringing.
        if (!FSessionInProgress)
            SetPhoneState(tsRingBack);
        SetCurrAction(QStringLiteral("Вызов абонента"));
        FRcvedRinging = true;
    } else if (code == 183) {
        if (!FRcvedOK && !FRcvedRinging)
            SetCurrAction(QStringLiteral("Вызов абонента"));
        // A 183 with a description starts audio before the call is answered; without one it counts
        // as ringing.
        if (!aMsg.Content.trimmed().isEmpty()) {
            if (!IsTalking)
                SetPhoneState(tsSessionStarted);
            try {
                SDPRcvd.LoadFromMsg(aMsg);
                StartSession();
            } catch (...) {
                // Early media that cannot be read is not played; the call goes on.
                LogException(QStringLiteral("TSipJobCallOut.183"), std::current_exception());
            }
        } else if (!IsTalking) {
            SetPhoneState(tsRingBack);
        }
    } else if (code == 200 && toInvite && FRcvedOK) {
        // A copy of the 200 (our ACK was lost, or it crossed): acknowledged again, nothing else.
        SendACK(nullptr);
    } else if (code == 200 && toInvite) {
        // Set before the description is read: if reading fails, Bye must send a BYE, because an
        // answered INVITE can no longer be cancelled. It also sends later copies of the 200 to the
        // branch above.
        FRcvedOK = true;
        SendACK(nullptr);
        SetCurrAction(QStringLiteral("Разговор"));
        SetPhoneState(tsTalking);
        IsTalking = true;
        StartedTime = static_cast<Cardinal>(FSIP.Clock());
        try {
            SDPRcvd.LoadFromMsg(aMsg);
            StartSession();
        } catch (...) {
            // Any value but zero would be kept by Done; -1 marks a failure on this side and cannot
            // be mistaken for a SIP code.
            ErrorCode = -1;
            Bye();
            return;
        }
        // Sends the first of the digits that were entered while the call was being set up.
        SendNextDTMF();
    } else if (code >= 200 && code != 401 && code != 407 && aMsg.Method == QLatin1String("BYE")) {
        ByeAnswered(code);
    } else if (code == 200 && aMsg.Method == QLatin1String("CANCEL")) {
        // The INVITE's own final answer (487) follows; it is acknowledged, then the call ends.
        FCancelConfirmed = true;
        RestartResponseTimer();
    } else if (code >= 300 && toInvite && (FCancelConfirmed || FEnding > 0)) {
        SendACK(&aMsg);
        // Ends with the code stored so far and not the one received, so the 487 caused by our own
        // CANCEL is not shown as an error. This test must stay ahead of the general failure
        // branch, which would record it.
        Done(ErrorCode, FErrorMessage);
    } else if (FailureCode(code) && toInvite) {
        SendACK(&aMsg);
        // The state is set before Done, whose default branch then gives the text by code: a 486
        // shows "Занято".
        SetPhoneState(tsCallFailed);
        Done(code, aMsg.AnswerText);
    } else if (SipIsRequest(aMsg, "BYE")) {
        ByeReceived(aMsg);
    } else if (SipIsRequest(aMsg, "CANCEL")) {
        FSIP.SendANSWER(200, &aMsg, nullptr);
        Done(0, QString());
    }
}

void TSipJobCallOut::Bye()
{
    if (FEnding > 0) {
        FSIP.LogMsg(QStringLiteral("END IGNORED"));
        return;
    }
    ++FEnding;
    TSipJobCallBase::Bye();
    // Once the INVITE is answered only a BYE can end the call; before that it is cancelled. Either
    // way the call stays alive until the reply is handled or the wait for it runs out.
    if (!FSendedInvite || FRcvedOK) {
        SendBye();
        return;
    }
    TSipMsg msg;
    FSIP.FillCANCEL(Uri, FSendedInvite.get(), msg);
    SendMsg(msg);
}

void TSipJobCallOut::Done(Integer aCode, const QString &aText)
{
    // After a confirmed CANCEL a missing 487 is no failure of the call.
    if (FCancelConfirmed && aCode == 408)
        TSipJobCallBase::Done(ErrorCode, FErrorMessage);
    else
        TSipJobCallBase::Done(aCode, aText);
}

// --- TSipJobCallIn ---

TSipJobCallIn::TSipJobCallIn(TSIPvoip &aSIP) : TSipJobCallBase(aSIP)
{
    // Set after the base constructor has run, so base code may rely on it from Start onwards,
    // where it picks the media port.
    CallIn = true;
    FLearnToTag = false;
}

void TSipJobCallIn::Start()
{
    TSipJobCallBase::Start();
    StartRingTimer(FSIP.RingTimeMs);
    FSipVisualInOut->IncomingCall();
    SetCurrAction(QStringLiteral("Входящий звонок"));
}

void TSipJobCallIn::ProcessMsg(const TSipMsg &aMsg)
{
    TSipJobCallBase::ProcessMsg(aMsg);
    if (Finished())
        return;
    const Integer code = aMsg.AnswerCode;
    // The first INVITE finds no stored message and goes on to the branch below; a later one is a
    // new offer inside the dialog.
    if (FRcvInviteMsg && AnswerInDialog(aMsg))
        return;
    if (SipIsRequest(aMsg, "INVITE")) {
        FRcvInviteMsg = std::make_unique<TSipMsg>();
        // A copy of our own, made by writing the message out and reading it back: the 200, 486,
        // 487 or 480 is built from it long after aMsg has been handled.
        FRcvInviteMsg->LoadFromString(aMsg.GenerateUtf8Msg());
        Uri = SipAddrSpec(aMsg.GetTagValue(QStringLiteral("From"), QStringLiteral("unknown")));
        // Requests of ours in this dialog go to the caller's tag.
        FToTag = SipFromTag(aMsg.GetTagValue(QStringLiteral("From")));
        // An offer that cannot be read, names no address or origin, or has no codec of ours:
        // the agent refuses the call.
        if (!TSDPObj::HasOriginAndAddress(aMsg.Content) || !SDPRcvd.TryLoadFromMsg(aMsg) || !SDPMy.CutUnknownCodecs(SDPRcvd)) {
            FOfferRefused = true;
            return;
        }
        SetCurrAction(QStringLiteral("Входящий звонок от ") + GetSipUser(Uri));
    } else if (SipIsRequest(aMsg, "BYE")) {
        ByeReceived(aMsg);
    } else if (SipIsRequest(aMsg, "CANCEL")) {
        FSIP.SendANSWER(200, &aMsg, nullptr);
        // The cancelled INVITE gets its final answer too.
        if (FRcvInviteMsg && !FAccepted) {
            TSipMsg terminated;
            FSIP.FillANSWER(487, FRcvInviteMsg.get(), terminated);
            terminated.Header = QStringLiteral("SIP/2.0 487 Request Terminated");
            FSIP.SendPreparedMsg(terminated);
        }
        Done(0, QString());
    } else if (code >= 200 && code != 401 && code != 407 && aMsg.Method == QLatin1String("BYE")) {
        ByeAnswered(code);
    } else if (code != 488 && FailureCode(code) && aMsg.Method != QLatin1String("REFER")
               && aMsg.Method != QLatin1String("INFO")) {
        // A refused transfer or digit, or a 488, leaves the conversation running; other listed
        // failures end it.
        Done(code, aMsg.AnswerText);
    }
}

void TSipJobCallIn::Accept()
{
    if (FAccepted || Finished())
        return;
    // Set before the call is made active, so ActiveChanged does not announce an already accepted
    // call as ringing.
    FAccepted = true;
    try {
        TSipJob *previous = FSIP.ActiveJob();
        if (previous != this) {
            // With no active job, the hang-up of the previous call cannot pass its state to the
            // device, which now belongs to this call. A previous call that is still ringing is
            // kept; any other is hung up.
            FSIP.SetActiveJob(nullptr);
            if (auto *call = dynamic_cast<TSipJobCallBase *>(previous)) {
                auto *in = dynamic_cast<TSipJobCallIn *>(call);
                if (in && !in->Accepted())
                    call->SipVisualInOut()->ActiveChanged();
                else
                    call->Bye();
            }
            FSIP.SetActiveJob(this);
            FSipVisualInOut->ActiveChanged();
        }
    } catch (...) {
    }
    // Reached even if switching calls failed, since the caller is still waiting for an answer to
    // the INVITE.
    TSipMsg ok;
    FSIP.FillANSWER(200, FRcvInviteMsg.get(), ok);
    SDPMy.SaveToMsg(ok);
    // Sent through the job and not directly, because a 200 to an INVITE is repeated until its ACK
    // comes; OnRetransmitsExhausted ends the call if it never does.
    SendMsg(ok);
    SetPhoneState(tsTalking);
    SetCurrAction(QStringLiteral("Разговор"));
    StartedTime = static_cast<Cardinal>(FSIP.Clock());
    IsTalking = true;
    StartSession();
    FSIP.UpdateOtherCallsCount();
}

void TSipJobCallIn::Bye()
{
    if (FEnding > 0) {
        FSIP.LogMsg(QStringLiteral("END IGNORED"));
        return;
    }
    ++FEnding;
    TSipJobCallBase::Bye();
    // An unanswered call is refused with a final answer to its INVITE and is over at once. An
    // accepted one needs a BYE and ends in ByeAnswered.
    if (!FAccepted) {
        FSIP.SendANSWER(486, FRcvInviteMsg.get(), nullptr);
        Done(486, QStringLiteral("Занят"));
        return;
    }
    SendBye();
}

void TSipJobCallIn::RingTimeOver()
{
    // Accept does not stop the ring timer, so it can still fire during a conversation and must
    // then do nothing.
    if (FAccepted || FEnding > 0 || Finished() || !FRcvInviteMsg)
        return;
    // Blocks a later Bye, which would otherwise send a second final answer, 486, to the same
    // INVITE.
    ++FEnding;
    TSipMsg unanswered;
    FSIP.FillANSWER(480, FRcvInviteMsg.get(), unanswered);
    unanswered.Header = QStringLiteral("SIP/2.0 480 Temporarily Unavailable");
    FSIP.SendPreparedMsg(unanswered);
    FSIP.LogMsg(QStringLiteral("RING TIME OVER ") + CallID);
    Done(0, QString());
}
