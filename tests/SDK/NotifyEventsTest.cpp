/*
 * Runs a notification list against small recording subscribers and compares the order of calls
 * with the order of subscription. Handlers are pairs of object and method, and the subscribers of
 * a test append their ids to one shared vector, so its contents show who ran and when. The cases
 * cover a throwing handler, duplicate entries and removal while a run is in progress.
 */
#include "SDK/NotifyEvents.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct Subscriber
{
    Subscriber(int aId, std::vector<int> *aCalls) : FId(aId), FCalls(aCalls) {}
    void OnEvent(void *aSender)
    {
        FCalls->push_back(FId);
        FLastSender = aSender;
    }
    void OnRaise(void *) { throw std::runtime_error("handler failed"); }
    void OnUnsubscribeNext(void *)
    {
        FCalls->push_back(FId);
        FEvents->UnSubscribeEvent(TNotifyHandler(FNext, &Subscriber::OnEvent));
    }
    int FId;
    // Not owned: the vector must outlive the subscriber, and OnEvent writes through it without a
    // null check.
    std::vector<int> *FCalls;
    void *FLastSender = nullptr;
    // FEvents and FNext matter only to OnUnsubscribeNext, which dereferences FEvents unchecked, so
    // both are set before that handler is subscribed.
    TNotifyEvents *FEvents = nullptr;
    Subscriber *FNext = nullptr;
};

} // namespace

TEST(NotifyEvents, RunsInOrderAndSurvivesAFailingHandler)
{
    std::vector<int> calls;
    Subscriber a(1, &calls), b(2, &calls);
    TNotifyEvents events;
    events.SubscribeEvent(TNotifyHandler(&a, &Subscriber::OnEvent));
    // The throwing entry sits between the two recorders, so the 2 in the result proves the run
    // went on past the exception.
    events.SubscribeEvent(TNotifyHandler(&a, &Subscriber::OnRaise));
    events.SubscribeEvent(TNotifyHandler(&b, &Subscriber::OnEvent));
    int sender = 0;
    events.RunEvents(&sender);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.FLastSender, &sender);
}

TEST(NotifyEvents, UnsubscribeRemovesEveryEntryOfTheSameMethodAndObject)
{
    std::vector<int> calls;
    Subscriber a(1, &calls), b(2, &calls);
    TNotifyEvents events;
    events.SubscribeEvent(TNotifyHandler(&a, &Subscriber::OnEvent));
    events.SubscribeEvent(TNotifyHandler(&b, &Subscriber::OnEvent));
    events.SubscribeEvent(TNotifyHandler(&a, &Subscriber::OnEvent));
    events.SubscribeEvent(TNotifyHandler(&a, &Subscriber::OnRaise));
    events.RunEvents(nullptr);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
    calls.clear();
    // One call drops both OnEvent entries of a, the first and the third. OnRaise on the same
    // object is a different handler and needs its own call.
    events.UnSubscribeEvent(TNotifyHandler(&a, &Subscriber::OnEvent));
    events.UnSubscribeEvent(TNotifyHandler(&a, &Subscriber::OnRaise));
    events.RunEvents(nullptr);
    EXPECT_EQ(calls, (std::vector<int>{2}));
}

TEST(NotifyEvents, HandlerUnsubscribingDuringTheRun)
{
    std::vector<int> calls;
    TNotifyEvents events;
    Subscriber a(1, &calls), b(2, &calls), c(3, &calls);
    a.FEvents = &events;
    a.FNext = &b;
    events.SubscribeEvent(TNotifyHandler(&a, &Subscriber::OnUnsubscribeNext));
    events.SubscribeEvent(TNotifyHandler(&b, &Subscriber::OnEvent));
    events.SubscribeEvent(TNotifyHandler(&c, &Subscriber::OnEvent));
    // b goes during the run; the entries move up and the last index is out of reach.
    events.RunEvents(nullptr);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}
