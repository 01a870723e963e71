/*
 * Checks event handlers that can be compared, copied and tied to an observer's life, and the list
 * that runs them. Equality asks whether two events are the same subscription, which is what Remove
 * and Contains rely on; SameCode asks only whether they run the same function. Events bound to a
 * QObject or a TLifetime fall silent once that object is gone. The list is tested with handlers
 * that unsubscribe others or throw during a run.
 */
#include "platform/Events.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Deliberately not a QObject, so nothing tracks its life and it must outlive the events bound to
// it. OnOther stores the negated value, so the record shows which method ran.
struct TPlain
{
    std::vector<int> Seen;
    void OnValue(int aValue) { Seen.push_back(aValue); }
    void OnOther(int aValue) { Seen.push_back(-aValue); }
};

// Being a QObject is what lets an event notice that its observer has been destroyed.
class TWatcher : public QObject
{
public:
    int Calls = 0;
    void OnValue(int) { ++Calls; }
};

TEST(EventsTest, BoundMethodsCompareByObjectAndMethod)
{
    TPlain a, b;
    const TEvent<int> e1(&a, &TPlain::OnValue);
    EXPECT_EQ(e1, TEvent<int>(&a, &TPlain::OnValue));
    EXPECT_NE(e1, TEvent<int>(&b, &TPlain::OnValue));
    EXPECT_NE(e1, TEvent<int>(&a, &TPlain::OnOther));

    // A lambda has no object and method to compare, so equality follows the event it was copied
    // from. To unsubscribe a lambda later, keep a copy of its event, as an equal-looking new one
    // won't match.
    const TEvent<int> l1([](int) {});
    const TEvent<int> copy = l1;
    EXPECT_EQ(l1, copy);
    EXPECT_NE(l1, TEvent<int>([](int) {}));

    TEvent<int> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty, nullptr);
    empty(1); // does nothing
    // Wrapping an empty std::function must give an empty event, not one that throws when called.
    EXPECT_FALSE(TEvent<int>(std::function<void(int)>()));
    e1(7);
    EXPECT_EQ(a.Seen, std::vector<int>{7});
}

void PlainA(int) {}
void PlainB(int) {}

TEST(EventsTest, SameCodeIgnoresTheObjectAndWhatALambdaCaptured)
{
    TPlain a, b;
    EXPECT_TRUE(TEvent<int>(&a, &TPlain::OnValue).SameCode(TEvent<int>(&b, &TPlain::OnValue)));
    EXPECT_FALSE(TEvent<int>(&a, &TPlain::OnValue).SameCode(TEvent<int>(&a, &TPlain::OnOther)));
    // Both calls of make return the same lambda type, differing only in the captured number, so
    // they count as the same code. A lambda written elsewhere has its own type, even with an
    // identical body.
    auto make = [](int aCapture) { return TEvent<int>([aCapture](int) {}); };
    EXPECT_TRUE(make(1).SameCode(make(2)));
    EXPECT_FALSE(make(1).SameCode(TEvent<int>([](int) {})));
    EXPECT_TRUE(TEvent<int>(&PlainA).SameCode(TEvent<int>(&PlainA)));
    EXPECT_FALSE(TEvent<int>(&PlainA).SameCode(TEvent<int>(&PlainB)));
    // Both wrappers have the same std::function type, so the function pointer held inside has to
    // be compared to tell PlainA from PlainB.
    EXPECT_TRUE(TEvent<int>(std::function<void(int)>(&PlainA)).SameCode(TEvent<int>(std::function<void(int)>(&PlainA))));
    EXPECT_FALSE(TEvent<int>(std::function<void(int)>(&PlainA)).SameCode(TEvent<int>(std::function<void(int)>(&PlainB))));
    EXPECT_TRUE(TEvent<int>().SameCode(TEvent<int>()));
    EXPECT_FALSE(TEvent<int>().SameCode(make(1)));
}

TEST(EventsTest, AnObserverGoneIsNeverCalled)
{
    auto watcher = std::make_unique<TWatcher>();
    const TEvent<int> bound(watcher.get(), &TWatcher::OnValue);
    auto lifetime = std::make_unique<TLifetime>();
    int lambdaCalls = 0;
    // The lambda has no object of its own to watch, so the separate TLifetime decides how long it
    // may run.
    const TEvent<int> guarded(*lifetime, [&](int) { ++lambdaCalls; });
    bound(1);
    guarded(1);
    EXPECT_EQ(watcher->Calls, 1);
    EXPECT_EQ(lambdaCalls, 1);

    watcher.reset();
    lifetime.reset();
    // Both calls must do nothing: the watcher is already freed, and the lambda's count has to stay
    // at 1.
    bound(2);
    guarded(2);
    EXPECT_FALSE(bound.Alive());
    EXPECT_EQ(lambdaCalls, 1);
}

TEST(EventsTest, ListRunsWhatWasThereAndSurvivesChanges)
{
    TEventList<int> list;
    TPlain a, b;
    std::vector<int> order;
    const TEvent<int> second(&b, &TPlain::OnValue);
    list.Add(TEvent<int>([&](int v) {
        order.push_back(1);
        list.Remove(second); // unsubscribes the next one while the run is on
    }));
    list.Add(second);
    list.Add(TEvent<int>([&](int) { throw std::runtime_error("x"); }));
    list.Add(TEvent<int>(&a, &TPlain::OnValue));
    int errors = 0;
    // The first handler removes the second before its turn, so b sees nothing. The third throws,
    // which calls the error handler once and does not stop the run, so a still receives 5.
    list.RunGuarded([&] { ++errors; }, 5);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_TRUE(b.Seen.empty());
    EXPECT_EQ(a.Seen, std::vector<int>{5});
    EXPECT_EQ(errors, 1);

    // A newly built event is enough to unsubscribe, because bound methods compare by object and
    // method.
    list.Remove(TEvent<int>(&a, &TPlain::OnValue));
    EXPECT_FALSE(list.Contains(TEvent<int>(&a, &TPlain::OnValue)));

    auto watcher = std::make_unique<TWatcher>();
    list.Add(TEvent<int>(watcher.get(), &TWatcher::OnValue));
    watcher.reset();
    list.Run(1); // the freed observer is dropped, not called
}

} // namespace
