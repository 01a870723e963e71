// The subscribed receiver's state machine without a server: subscription results, the
// receipts and the resend step, dropped subscriptions, and the subscribe list.
#include "TCPClient/BaseSendKytScrObject.h"

#include "TCPClient/KYTJobs.h"
#include "TCPClient/SessionServices.h"

#include <gtest/gtest.h>

namespace {

// Each test has a session of its own, made by the first receiver.
struct SubscribedReceiver : ::testing::Test
{
    TSessionServices FServices;
};

TIdJobPtr Job(bool aFailed)
{
    auto job = std::make_shared<TJob>();
    if (aFailed)
        job->ReceiveUserError(ueWrongFormat);
    return job;
}

using TObjStates = TSendRcvObjStates;

} // namespace

TEST_F(SubscribedReceiver, SessionStartedNeedsAnOnlineSession)
{
    TBaseSendKytScrObject r;
    EXPECT_FALSE(r.SessionStarted());
    EXPECT_EQ(r.ObjState(), TObjStates{srsOffline});
    EXPECT_FALSE(r.IsBusy());
}

TEST_F(SubscribedReceiver, SubscriptionResultDecidesOnlineOrOffline)
{
    TBaseSendKytScrObject r;
    int done = 0;
    r.OnDone = [&](void *) { ++done; };
    // Not subscribing: the result is ignored.
    r.OnSubscrSent(Job(false));
    EXPECT_EQ(r.ObjState(), TObjStates{srsOffline});

    struct TOpen : TBaseSendKytScrObject
    {
        void Set(TObjStates aState) { SetObjState(aState); }
    } o;
    o.Set(TObjStates{srsSubscribing, srsFirstRcv});
    o.OnSubscrSent(Job(false));
    EXPECT_EQ(o.ObjState(), (TObjStates{srsOnline, srsFirstRcv}));
    EXPECT_TRUE(o.IsSubscribed());

    // The first receipt resends; nothing resent: no second receipt, and online marks it done.
    int resent = 0;
    o.OnReSendingSended = [&](void *, int &aCount) { ++resent; aCount = 0; };
    o.OnRcvDone(nullptr);
    EXPECT_EQ(resent, 1);
    EXPECT_EQ(o.ObjState(), (TObjStates{srsOnline, srsNoMoreShort}));
    EXPECT_TRUE(o.IsBusy()); // {online, no more short} counts as busy

    o.Set(TObjStates{srsSubscribing});
    o.OnSubscrSent(Job(true));
    EXPECT_EQ(o.ObjState(), TObjStates{srsOffline});
}

TEST_F(SubscribedReceiver, ResentBeforeConfirmationAsksAgain)
{
    struct TOpen : TBaseSendKytScrObject
    {
        void Set(TObjStates aState) { SetObjState(aState); }
    } o;
    int receipts = 0;
    o.OnNeedRecieve = [&](void *) { ++receipts; };
    o.OnReSendingSended = [](void *, int &aCount) { aCount = 2; };
    o.Set(TObjStates{srsSubscribing, srsFirstRcv});
    o.OnRcvDone(nullptr);
    EXPECT_EQ(receipts, 1);
    EXPECT_EQ(o.ObjState(), (TObjStates{srsSubscribing, srsSecondRcv}));
    o.OnRcvDone(nullptr);
    EXPECT_EQ(o.ObjState(), TObjStates{srsSubscribing});
}

TEST_F(SubscribedReceiver, FailedReceiptAndDropKeepOnlyProcessing)
{
    struct TOpen : TBaseSendKytScrObject
    {
        void Set(TObjStates aState) { SetObjState(aState); }
    } o;
    o.SetGoOnlineCount(3);
    o.Set(TObjStates{srsOnline, srsProcessing, srsFirstRcv});
    o.OnRcvDone(Job(true));
    EXPECT_EQ(o.ObjState(), (TObjStates{srsOffline, srsProcessing}));
    EXPECT_EQ(o.GoOnlineCount(), 3);

    o.Set(TObjStates{srsOnline, srsProcessing});
    o.OnSubscribeDropped();
    EXPECT_EQ(o.ObjState(), (TObjStates{srsOffline, srsProcessing}));
    EXPECT_EQ(o.GoOnlineCount(), 0);
    // Already offline: only logged.
    o.SetGoOnlineCount(5);
    o.OnSubscribeDropped();
    EXPECT_EQ(o.GoOnlineCount(), 5);
}

TEST_F(SubscribedReceiver, EnabledFollowsTheSubscribeList)
{
    TBaseSendKytScrObject a;
    TBaseSendKytScrObject b;
    EXPECT_TRUE(a.Enabled());
    EXPECT_TRUE(b.Enabled());
    a.SetEnabled(false);
    EXPECT_FALSE(a.Enabled());
    EXPECT_TRUE(b.Enabled());
    a.SetEnabled(true);
    EXPECT_TRUE(a.Enabled());
}
