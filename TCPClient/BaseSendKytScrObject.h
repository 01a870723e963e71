#pragma once
// The base of every controller that keeps a family of message types in step with the
// server: once the session has been online for a while it sends what was stored offline,
// subscribes its types, receives what the server stored for it, resends what was not
// confirmed, takes what the server pushes afterwards, and falls back to offline when the
// session goes. The state machine is here; descendants replace the steps that build jobs.
// Main thread only.
#include "SDK/NotifyEvents.h"
#include "TCPClient/JobEvents.h"
#include "TCPClient/OnlineClient.h"
#include "platform/Component.h"
#include "platform/WinTypes.h"

#include <functional>

enum TSendRcvObjState : Byte {
    srsOffline,
    srsSubscribing,
    srsSending,
    srsReSending,
    srsFirstRcv,
    srsSecondRcv,
    srsNoMoreShort,
    srsOnline,
    srsWaitingForProcessing,
    srsProcessing,
};

class TSendRcvObjStates
{
public:
    constexpr TSendRcvObjStates() = default;
    constexpr TSendRcvObjStates(std::initializer_list<TSendRcvObjState> aStates)
    {
        for (TSendRcvObjState s : aStates)
            FBits = static_cast<Word>(FBits | Bit(s));
    }
    constexpr bool Contains(TSendRcvObjState aState) const { return (FBits & Bit(aState)) != 0; }
    constexpr TSendRcvObjStates operator+(TSendRcvObjState aState) const { return FromBits(static_cast<Word>(FBits | Bit(aState))); }
    constexpr TSendRcvObjStates operator-(TSendRcvObjState aState) const { return FromBits(static_cast<Word>(FBits & ~Bit(aState))); }
    constexpr bool operator==(const TSendRcvObjStates &aOther) const { return FBits == aOther.FBits; }
    constexpr Word Bits() const { return FBits; }

private:
    static constexpr TSendRcvObjStates FromBits(Word aBits)
    {
        TSendRcvObjStates r;
        r.FBits = aBits;
        return r;
    }
    static constexpr Word Bit(TSendRcvObjState aState) { return static_cast<Word>(1u << aState); }
    Word FBits = 0;
};

// Sender, var Count.
using TNotifyCountEvent = TEvent<void *, int &>;

class TBaseSendKytScrObject : public TComponent, public TOnlineSubscriber
{
public:
    explicit TBaseSendKytScrObject(TComponent *aOwner = nullptr);
    ~TBaseSendKytScrObject() override;

    TOnlineClient *Session() const { return OnlineClient(); }
    TSendRcvObjStates ObjState() const { return FObjState; }
    bool IsSubscribed() const { return FObjState.Contains(srsOnline); }
    bool IsBusy() { return GetIsBusy(); }
    bool Enabled() const;
    void SetEnabled(bool aValue);
    Cardinal MsgType() const { return FMsgType; }
    void SetMsgType(Cardinal aValue) { FMsgType = aValue; }
    Integer GoOnlineCount() const { return FGoOnlineCount; }
    void SetGoOnlineCount(Integer aValue) { FGoOnlineCount = aValue; }

    TNotifyCountEvent OnSendingStored;
    TNotifyCountEvent OnReSendingSended;
    TNotifyHandler OnDone;
    TNotifyHandler OnNeedSubscribe;
    TNotifyHandler OnNeedRecieve;
    TNotifyHandler OnNeedUnSubscribe;

    virtual bool GetIsBusy();
    virtual void DoDone();
    // TOnlineSubscriber
    void RcvRIPM(const TIdJobPtr &aJob, bool &aFreeOnFinish, bool &aHandled) override;
    bool GetIsMsgTypeValid(Byte aMsgBaseType, Cardinal aMsgSubType) override;
    bool SessionStarted() override;
    void OnSubscribeDropped() override;
    // The done handler of the subscription jobs.
    virtual void OnSubscrSent(const TIdJobPtr &aJob);
    // A descendant's receipt finished.
    void OnRcvDone(const TIdJobPtr &aJob);
    void Unsubscribe();

protected:
    virtual int DoSendingStored();
    virtual int DoReSendingSended();
    virtual bool DoNeedSubscribe();
    virtual bool DoNeedRecieve();
    virtual void DoNeedUnSubscribe();
    virtual bool GetCanStartSession() { return true; }
    // Replaces the whole state (descendants mark processing with it).
    void SetObjState(TSendRcvObjStates aValue) { FObjState = aValue; }
    // The state with only srsProcessing kept, then srsOffline.
    TSendRcvObjStates OfflineKeepingProcessing() const;

    Integer FGoOnlineCount = 0;
    Cardinal FMsgType = 0;
    TSendRcvObjStates FObjState{srsOffline};
};
