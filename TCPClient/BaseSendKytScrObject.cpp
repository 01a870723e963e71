/*
 * Drives one message family through a session as a set of state flags, which callbacks and job
 * results move along. SessionStarted sends stored messages, asks for the subscription and starts
 * the first receipt; OnSubscrSent and OnRcvDone then finish those two steps in either order. An
 * error or a dropped subscription leads back to offline. The steps themselves are handlers or
 * overrides, so this code only keeps the flags and calls OnDone when the object is idle.
 */
#include "TCPClient/BaseSendKytScrObject.h"

#include "SDK/Log.h"
#include "TCPClient/KYTJobs.h"

TBaseSendKytScrObject::TBaseSendKytScrObject(TComponent *aOwner) : TComponent(aOwner)
{
    AcquireOnlineClient()->AddToSubscribeList(this);
}

TBaseSendKytScrObject::~TBaseSendKytScrObject()
{
    // An exception leaving a destructor would end the program, so it is logged instead. The
    // release pairs with the acquire in the constructor.
    try {
        if (TOnlineClient *s = OnlineClient(); s && !(s->ComponentState() & csDestroying))
            s->RemoveFromSubscribeList(this);
        ReleaseOnlineClient();
    } catch (...) {
        LogException(QStringLiteral("TBaseSendKytScrObject.Destroy"), std::current_exception());
    }
}

bool TBaseSendKytScrObject::Enabled() const
{
    // No flag of its own is kept: enabled means being in the client's subscriber list, and without
    // a client the answer is false.
    TOnlineClient *s = OnlineClient();
    return s && s->IsInSubscribeList(const_cast<TBaseSendKytScrObject *>(this));
}

void TBaseSendKytScrObject::SetEnabled(bool aValue)
{
    TOnlineClient *s = OnlineClient();
    if (!s)
        return;
    if (aValue)
        s->AddToSubscribeList(this);
    else
        s->RemoveFromSubscribeList(this);
}

bool TBaseSendKytScrObject::GetIsBusy()
{
    // Idle means exactly one flag, offline or online. The set {srsOffline, srsProcessing} is still
    // busy, so DoDone stays silent for it.
    return !(FObjState == TSendRcvObjStates{srsOffline} || FObjState == TSendRcvObjStates{srsOnline});
}

void TBaseSendKytScrObject::DoDone()
{
    if (OnDone && !GetIsBusy())
        OnDone(this);
}

void TBaseSendKytScrObject::RcvRIPM(const TIdJobPtr &, bool &, bool &) {}

bool TBaseSendKytScrObject::GetIsMsgTypeValid(Byte, Cardinal aMsgSubType)
{
    return aMsgSubType == FMsgType;
}

TSendRcvObjStates TBaseSendKytScrObject::OfflineKeepingProcessing() const
{
    // From {srsOnline, srsProcessing} this gives {srsOffline, srsProcessing}; SessionStarted
    // refuses that set until the processing flag is gone.
    TSendRcvObjStates s = FObjState.Contains(srsProcessing) ? TSendRcvObjStates{srsProcessing} : TSendRcvObjStates{};
    return s + srsOffline;
}

bool TBaseSendKytScrObject::SessionStarted()
{
    TOnlineClient *s = OnlineClient();
    if (!s || !s->GetIsOnline() || !GetCanStartSession() || !(FObjState == TSendRcvObjStates{srsOffline}))
        return false;
    DoSendingStored();
    // The flag must be set before the request, because OnSubscrSent ignores an answer that finds
    // no srsSubscribing.
    FObjState = FObjState - srsOffline - srsSubscribing + srsSubscribing;
    if (!DoNeedSubscribe())
        FObjState = FObjState - srsSubscribing + srsOffline;
    // Set before the receipt is asked for, so that OnRcvDone can tell the first receipt from later
    // ones.
    FObjState = FObjState + srsFirstRcv;
    DoNeedRecieve();
    return true;
}

void TBaseSendKytScrObject::OnSubscrSent(const TIdJobPtr &aJob)
{
    // An answer that arrives after the subscription was dropped must not bring the object back
    // online.
    if (!FObjState.Contains(srsSubscribing))
        return;
    FObjState = FObjState - srsSubscribing;
    // A null job counts as a failed subscription.
    FObjState = FObjState + ((aJob && aJob->ErrorCode() == 0) ? srsOnline : srsOffline);
    DoDone();
}

void TBaseSendKytScrObject::OnRcvDone(const TIdJobPtr &aJob)
{
    // Only a failed TJob counts as an error; a null job or one of another class passes as a
    // finished receipt.
    if (aJob && dynamic_cast<TJob *>(aJob.get()) && aJob->ErrorCode() != 0) {
        FObjState = OfflineKeepingProcessing();
        DoDone();
        return;
    }
    if (FObjState.Contains(srsFirstRcv)) {
        FObjState = FObjState + srsReSending - srsFirstRcv;
        struct TClear
        {
            TSendRcvObjStates &State;
            ~TClear() { State = State - srsReSending; }
        } clear{FObjState};
        // A second receipt is needed only if something was resent while the subscription is not
        // yet confirmed. With 2 resent, {srsSubscribing, srsFirstRcv} becomes {srsSubscribing,
        // srsSecondRcv}; once online, none is started.
        if (DoReSendingSended() > 0 && !FObjState.Contains(srsOnline)) {
            FObjState = FObjState + srsSecondRcv;
            if (!DoNeedRecieve())
                FObjState = FObjState - srsSecondRcv;
        }
    } else if (FObjState.Contains(srsSecondRcv)) {
        FObjState = FObjState - srsSecondRcv;
    }
    if (FObjState.Contains(srsOnline))
        FObjState = FObjState + srsNoMoreShort;
    DoDone();
}

void TBaseSendKytScrObject::Unsubscribe()
{
    if (FObjState.Contains(srsOnline))
        DoNeedUnSubscribe();
}

void TBaseSendKytScrObject::OnSubscribeDropped()
{
    Log(QStringLiteral("BaseSendKytScrObject") + QString::number(FMsgType) + QStringLiteral(" OnSubscribeDropped"));
    // Already offline, so OnDone is not raised a second time.
    if (FObjState.Contains(srsOffline))
        return;
    FObjState = OfflineKeepingProcessing();
    FGoOnlineCount = 0;
    DoDone();
}

int TBaseSendKytScrObject::DoSendingStored()
{
    FObjState = FObjState + srsSending;
    struct TClear
    {
        TSendRcvObjStates &State;
        // Clears the flag on every way out, also when the handler throws.
        ~TClear() { State = State - srsSending; }
    } clear{FObjState};
    int count = 0;
    if (OnSendingStored)
        OnSendingStored(this, count);
    return count;
}

int TBaseSendKytScrObject::DoReSendingSended()
{
    FObjState = FObjState + srsReSending;
    struct TClear
    {
        TSendRcvObjStates &State;
        ~TClear() { State = State - srsReSending; }
    } clear{FObjState};
    int count = 0;
    if (OnReSendingSended)
        OnReSendingSended(this, count);
    return count;
}

bool TBaseSendKytScrObject::DoNeedSubscribe()
{
    if (!OnNeedSubscribe)
        return false;
    OnNeedSubscribe(this);
    return true;
}

bool TBaseSendKytScrObject::DoNeedRecieve()
{
    if (!OnNeedRecieve)
        return false;
    OnNeedRecieve(this);
    return true;
}

void TBaseSendKytScrObject::DoNeedUnSubscribe()
{
    if (OnNeedUnSubscribe)
        OnNeedUnSubscribe(this);
    // The state goes offline at once, without waiting for the server's answer.
    OnSubscribeDropped();
}
