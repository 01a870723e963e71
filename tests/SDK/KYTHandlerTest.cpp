/*
 * Exercises the message bus from its subscribers' side: posts and sends from the main thread and
 * from workers, the bus's own minute and hour timers, and the keyed timers a subscriber can own.
 * The first TKYTEvents created brings the bus into being and the last one destroyed takes it away,
 * so tests control the bus only through their subscribers. Handlers made by the fixture append
 * each message to FSeen, from which the tests read order, sender and thread. Most timer tests call
 * the tick routines directly, with a replaced clock where the time matters, so no test waits for a
 * real hour.
 */
#include "SDK/KYTHandler.h"

#include "SDK/BusServices.h"
#include "SDK/Log.h"
#include "platform/Messages.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using kyttest::ReadUtf16;

// One delivery as a handler saw it, copied on entry; Who is the subscriber's index in FSubs.
struct Seen
{
    int Who;
    UINT Msg;
    WPARAM W;
    LPARAM L;
    TComponent *Sender;
    bool OnMain;
};

// Checks before each test that no bus exists and removes whatever is left after it, so that
// reference counts and bus lifetimes start from nothing.
class KYTBusTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(KYTHandler(), nullptr) << "a bus was left over by another test"; }
    void TearDown() override
    {
        // Freeing the subscribers normally ends the bus as well; DoneKYTHandler then deals with
        // one that a failed test left behind.
        FSubs.clear();
        SetNowOverride(nullptr);
        DoneKYTHandler();
    }
    // A subscriber that records what it receives (RM_LOAD_SETTINGS of its own assignment
    // included) and answers with FAnswer[who] when set.
    TKYTEvents *Add(std::function<void(TMessage &)> aExtra = nullptr)
    {
        // The index is taken before the push, so it is the slot the new subscriber gets. A test
        // may free or replace that slot without changing the other numbers.
        const int who = static_cast<int>(FSubs.size());
        FSubs.push_back(std::make_unique<TKYTEvents>(nullptr));
        FSubs.back()->SetOnKYTMessage([this, who, aExtra](TComponent *aSender, TMessage &aMsg) {
            // Recorded before the extra handler runs, so a delivery counts even when that handler
            // throws.
            FSeen.push_back({who, aMsg.Msg, aMsg.WParam, aMsg.LParam, aSender, IsMainThread()});
            if (aExtra)
                aExtra(aMsg);
        });
        // FSubs stays the owner; the pointer is valid until that slot is reset or cleared.
        return FSubs.back().get();
    }
    // Picks the records of one message, which also leaves out the RM_LOAD_SETTINGS that each Add
    // causes.
    std::vector<Seen> Of(UINT aMsg) const
    {
        std::vector<Seen> r;
        for (const Seen &s : FSeen)
            if (s.Msg == aMsg)
                r.push_back(s);
        return r;
    }

    std::vector<std::unique_ptr<TKYTEvents>> FSubs;
    std::vector<Seen> FSeen;
};

// Two methods with the same signature on one object, to check that handlers are compared by method
// and not by object alone.
class TMethodOwner
{
public:
    void OnMessage(TComponent *, TMessage &aMsg) { Got.push_back(aMsg.Msg); }
    void OnOther(TComponent *, TMessage &aMsg) { Other.push_back(aMsg.Msg); }
    std::vector<UINT> Got, Other;
};

// A moment in May 2024, given by day and time of day.
TDateTime At(int aDay, int aHour, int aMin = 0, int aSec = 0)
{
    return EncodeDate(2024, 5, aDay) + EncodeTime(aHour, aMin, aSec, 0);
}

} // namespace

TEST_F(KYTBusTest, PostFromWorkerReachesEverySubscriberInCreationOrderOnMainThread)
{
    for (int i = 0; i < 3; ++i)
        Add();
    // Drops the RM_LOAD_SETTINGS records made by the three Adds, so that only posted messages are
    // counted.
    FSeen.clear();
    // The main thread waits in join while the worker posts, so the messages queue up and are
    // delivered only in the wait below. A post outside the range still returns true: the result
    // tells that it was queued, not that anyone received it.
    std::thread worker([] {
        // Ids just outside the application range are not delivered; its bounds are.
        for (UINT id : {KYT_MSG_FIRST - 1, KYT_MSG_FIRST, RM_CATALOG_CHANGED, KYT_MSG_LAST, KYT_MSG_LAST + 1, UINT(WM_TIMER)})
            EXPECT_TRUE(PostKYTMessage(id, 7, -1));
        EXPECT_TRUE(PostKYTMessage(RM_NEW_HOUR, 1, 2, false));
    });
    worker.join();
    // RM_NEW_HOUR was posted last and serves as the end mark: once all three subscribers have it,
    // the earlier posts have been handled.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return Of(RM_NEW_HOUR).size() == 3; }));
    std::vector<UINT> order;
    for (const Seen &s : FSeen) {
        EXPECT_TRUE(s.OnMain);
        EXPECT_EQ(s.Sender, nullptr);
        // Keeps one entry for each run of equal ids, so three deliveries of one message count once
        // in the order.
        if (order.empty() || order.back() != s.Msg)
            order.push_back(s.Msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{KYT_MSG_FIRST, RM_CATALOG_CHANGED, KYT_MSG_LAST, RM_NEW_HOUR}));
    // Four delivered messages times three subscribers. The remainder check then shows that a
    // message reaches 0, 1 and 2 before the next one starts.
    ASSERT_EQ(FSeen.size(), 12u);
    for (size_t i = 0; i < FSeen.size(); ++i)
        EXPECT_EQ(FSeen[i].Who, static_cast<int>(i % 3));
    EXPECT_EQ(Of(RM_CATALOG_CHANGED)[0].W, 7u);
    EXPECT_EQ(Of(RM_CATALOG_CHANGED)[0].L, -1);
}

TEST_F(KYTBusTest, RaisingSubscriberDoesNotStopLaterOnes)
{
    // RM_LOAD_SETTINGS arrives during Add itself, so the handler lets it pass and throws only on
    // messages sent later.
    Add([](TMessage &m) {
        if (m.Msg != RM_LOAD_SETTINGS)
            throw Exception(QStringLiteral("faulty subscriber"));
    });
    Add([](TMessage &m) { m.Result = 42; });
    EXPECT_EQ(SendKYTMessage(RM_USER_CHANGED, 0, 0), 42);
    EXPECT_EQ(Of(RM_USER_CHANGED).size(), 2u);
    // RunEvents is called on the bus directly here, and the subscribers then get the bus as
    // sender.
    EXPECT_EQ(KYTHandler()->RunEvents(RM_RIGHT_CHANGED, 0, 0), 42);
    ASSERT_EQ(Of(RM_RIGHT_CHANGED).size(), 2u);
    EXPECT_EQ(Of(RM_RIGHT_CHANGED)[1].Sender, KYTHandler());
}

TEST_F(KYTBusTest, SendCBStopsAtFirstSubscriberThatChangesTheResult)
{
    Add([](TMessage &m) {
        if (m.Msg != RM_LOAD_SETTINGS)
            throw Exception(QStringLiteral("skipped"));
    });
    Add();                                   // leaves the result alone
    Add([](TMessage &m) { m.Result = 5; });  // answers
    Add([](TMessage &m) { m.Result = 9; });  // never asked
    EXPECT_EQ(SendKYTMessageCB(RM_TOTAL_CLOSE_STARTED, 0, 0), 5);
    const auto seen = Of(RM_TOTAL_CLOSE_STARTED);
    // Subscriber 0 raises and is passed over, 1 leaves the result at 0, and 2 answers 5, which
    // ends the round before 3.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().Who, 2);
    // The plain send asks everybody; the last answer stands.
    EXPECT_EQ(SendKYTMessage(RM_TOTAL_CLOSE, 0, 0), 9);
    EXPECT_EQ(Of(RM_TOTAL_CLOSE).size(), 4u);
}

TEST_F(KYTBusTest, SubscriberAddedDuringDeliveryWaitsForTheNextMessage)
{
    // The flag keeps the second send from adding yet another subscriber.
    bool added = false;
    Add([&](TMessage &m) {
        if (m.Msg == RM_USER_CHANGING && !added) {
            added = true;
            Add();
        }
    });
    SendKYTMessage(RM_USER_CHANGING, 0, 0);
    // The new subscriber exists by now but was not there when this delivery began.
    EXPECT_EQ(Of(RM_USER_CHANGING).size(), 1u);
    SendKYTMessage(RM_USER_CHANGING, 0, 0);
    // One record from the first send plus two from the second, when both subscribers are served.
    EXPECT_EQ(Of(RM_USER_CHANGING).size(), 3u);
}

TEST_F(KYTBusTest, SubscriberFreedDuringDeliveryIsSkippedAndTheOthersStillGetIt)
{
    // The first subscriber frees a later one while the message is delivered;
    // every other subscriber still gets the message exactly once, by plain and by CB send.
    struct Case
    {
        // Victim is the index in FSubs that subscriber 0 frees, Msg the message during which it
        // does so, and CB selects SendKYTMessageCB.
        int Victim;
        UINT Msg;
        bool CB;
    };
    // The victims are the very next subscriber, the last one, and a middle one under the CB send,
    // since each could upset a loop over the list differently.
    for (const Case &c : {Case{1, RM_USER_CHANGING, false}, Case{3, RM_USER_CHANGED, false}, Case{2, RM_TOTAL_CLOSE_STARTED, true}}) {
        // Freeing all subscribers also ends the bus, so each case starts with a new one and with
        // indexes from 0.
        FSubs.clear();
        FSeen.clear();
        bool freed = false;
        Add([&, c](TMessage &m) {
            if (m.Msg == c.Msg && !freed) {
                freed = true;
                // Resetting leaves an empty slot, so the numbers of the later subscribers do not
                // move.
                FSubs[c.Victim].reset();
            }
        });
        Add();
        Add();
        Add();
        if (c.CB)
            SendKYTMessageCB(c.Msg, 0, 0);
        else
            SendKYTMessage(c.Msg, 0, 0);
        std::vector<int> who;
        for (const Seen &s : Of(c.Msg))
            who.push_back(s.Who);
        std::vector<int> want = {0, 1, 2, 3};
        // All others are expected once and in order. No handler sets a result, so the CB send does
        // not stop early either.
        std::erase(want, c.Victim);
        EXPECT_EQ(who, want) << "victim " << c.Victim;
    }
}

TEST_F(KYTBusTest, SubscriberMadeAtAFreedOnesAddressWaitsForTheNextMessage)
{
    bool swapped = false;
    Add([&](TMessage &m) {
        if (m.Msg == RM_USER_CHANGING && !swapped) {
            swapped = true;
            // Free the second and make a new one, which may well reuse its memory.
            FSubs[1].reset();
            // The new object may get the freed one's address, so a bus that recognised subscribers
            // by address alone would take it for the old one and deliver the current message to
            // it.
            FSubs[1] = std::make_unique<TKYTEvents>(nullptr);
            // Setting the handler records an RM_LOAD_SETTINGS under index 1; the check below looks
            // only at RM_USER_CHANGING and does not count it.
            FSubs[1]->SetOnKYTMessage([this](TComponent *aSender, TMessage &aMsg) { FSeen.push_back({1, aMsg.Msg, aMsg.WParam, aMsg.LParam, aSender, true}); });
        }
    });
    Add();
    Add();
    SendKYTMessage(RM_USER_CHANGING, 0, 0);
    std::vector<int> who;
    for (const Seen &s : Of(RM_USER_CHANGING))
        who.push_back(s.Who);
    EXPECT_EQ(who, (std::vector<int>{0, 2}));
}

TEST_F(KYTBusTest, AnObserverFreedWhileRegisteredIsNeverCalled)
{
    Add();
    auto life = std::make_unique<TLifetime>();
    int calls = 0;
    // Goes into the subscriber list directly, without a TKYTEvents, so nothing removes the entry
    // when its lifetime object is destroyed.
    KYTHandler()->FSubscribers.Add(TWMNotifyEvent(*life, [&](TComponent *, TMessage &) { ++calls; }));
    SendKYTMessage(RM_USER_CHANGED, 0, 0);
    EXPECT_EQ(calls, 1);
    life.reset(); // gone without leaving the list
    SendKYTMessage(RM_USER_CHANGED, 0, 0);
    SendKYTMessageCB(RM_USER_CHANGED, 0, 0);
    EXPECT_EQ(calls, 1);
    // One record for each of the three sends.
    EXPECT_EQ(Of(RM_USER_CHANGED).size(), 3u) << "the others still get every message";
}

TEST_F(KYTBusTest, SendFromWorkerWaitsAndReturnsTheResult)
{
    Add([](TMessage &m) { m.Result = static_cast<LRESULT>(m.WParam * 2); });
    // -1 means no answer yet; the handler's answer is 21 * 2 = 42.
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendKYTMessage(RM_IMAGE_CHANGED, 21, 0); });
    // The message is delivered on the main thread while the worker waits for the result. The main
    // thread must therefore keep processing messages here; joining first would leave both waiting
    // for each other.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    ASSERT_EQ(Of(RM_IMAGE_CHANGED).size(), 1u);
    EXPECT_TRUE(Of(RM_IMAGE_CHANGED)[0].OnMain);
}

TEST_F(KYTBusTest, WithoutBusPostsFailAndSendsLogNotSent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TLogObject *log = AcquireMainLog();
    QString error;
    ASSERT_TRUE(log->Open(dir.path() + QStringLiteral("/main.log"), error, 3072));

    // Without a bus the post returns false but is still logged as a POST, a plain send logs NOT
    // SENT and returns 0, and the CB send writes an ordinary SEND line.
    EXPECT_FALSE(PostKYTMessage(RM_CATALOG_CHANGED, 1, -2));
    EXPECT_EQ(SendKYTMessage(RM_IMAGE_CHANGED, 2, 3), 0);
    EXPECT_EQ(SendKYTMessageCB(RM_TOTAL_CLOSE_STARTED, 0, 0), 0);
    Add();
    // The last argument false keeps this post out of the log; RM5006, checked for at the end, is
    // the name this message would have there.
    EXPECT_TRUE(PostKYTMessage(RM_NEW_MINUTE, 0, 0, false));
    EXPECT_EQ(SendKYTMessage(RM_USER_CHANGED, 4, 5), 0);

    const QString text = ReadUtf16(dir.path() + QStringLiteral("/main.log"));
    ReleaseMainLog();
    EXPECT_TRUE(text.contains(QStringLiteral("]: POST RM_CATALOG_CHANGED w=1 l=-2\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("]: ERROR!!!! NOT SENT RM_IMAGE_CHANGED w=2 l=3\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("]: SEND RM_TOTAL_CLOSE_STARTED w=0 l=0\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("]: SEND RM_USER_CHANGED w=4 l=5\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("RM5006")));
}

TEST_F(KYTBusTest, BusExistsExactlyWhileASubscriberExists)
{
    EXPECT_FALSE(PostKYTMessage(RM_USER_CHANGED, 0, 0, false));
    auto first = std::make_unique<TKYTEvents>(nullptr);
    TKYTHandler *bus = KYTHandler();
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(first->KYTHandler(), bus);
    // The handle is copied because the bus is gone when it is checked again after the last
    // release.
    const HWND wnd = bus->FWindowHandle;
    EXPECT_TRUE(IsWindow(wnd));
    EXPECT_TRUE(bus->FMinuteTimer->isActive());
    EXPECT_EQ(bus->FMinuteTimer->interval(), 60000);

    TComponent owner;
    auto second = std::make_unique<TKYTEventsEx>(&owner);
    EXPECT_EQ(second->KYTHandler(), bus);
    // Each subscriber counts once, whichever of the two classes it has.
    EXPECT_EQ(bus->FRefCount, 2);
    // The first subscriber created the bus, but the bus does not depend on it: the second alone
    // keeps it alive.
    first.reset();
    EXPECT_EQ(KYTHandler(), bus);
    EXPECT_TRUE(bus->FSubscribers.Contains(second->AsObserver()));
    second.reset(); // leaves its owner's list too
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(KYTHandler(), nullptr);
    EXPECT_FALSE(IsWindow(wnd));
    EXPECT_FALSE(PostKYTMessage(RM_USER_CHANGED, 0, 0, false));

    // The last subscriber going away inside a delivery: the bus goes after it.
    auto self = std::make_unique<TKYTEvents>(nullptr);
    // The handler frees its own subscriber, which is also the last one, while the bus is still
    // delivering. The bus has to outlast that delivery and go afterwards. The check on the message
    // id keeps the RM_LOAD_SETTINGS sent on assignment from triggering this.
    self->SetOnKYTMessage([&self](TComponent *, TMessage &m) {
        if (m.Msg == RM_APPLICATION_TERMINATE)
            self.reset();
    });
    SendKYTMessage(RM_APPLICATION_TERMINATE, 0, 0);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(KYTHandler(), nullptr);

    // At program end a bus left behind is freed and its subscribers let go of it.
    auto late = std::make_unique<TKYTEvents>(nullptr);
    DoneKYTHandler();
    // The subscriber's link is cleared along with the bus, so its own destruction later does not
    // reach for a freed object.
    EXPECT_EQ(late->KYTHandler(), nullptr);
    EXPECT_EQ(KYTHandler(), nullptr);
}

TEST_F(KYTBusTest, TheBusSetOwnsItsBusAndFreesItWhateverTheCount)
{
    auto outer = std::make_unique<TKYTEvents>(nullptr);
    TKYTHandler *outerBus = KYTHandler();
    ASSERT_NE(outerBus, nullptr);
    // Declared outside the block so that this subscriber outlives the set whose bus it uses.
    std::unique_ptr<TKYTEvents> inner;
    HWND innerWindow = 0;
    {
        // A fresh set has no bus until its own first subscriber, and posts reach its bus.
        TBusServices fresh;
        EXPECT_EQ(KYTHandler(), nullptr);
        EXPECT_FALSE(PostKYTMessage(RM_USER_CHANGED, 0, 0, false));
        inner = std::make_unique<TKYTEvents>(nullptr);
        ASSERT_NE(KYTHandler(), nullptr);
        EXPECT_NE(KYTHandler(), outerBus);
        innerWindow = KYTHandler()->FWindowHandle;
        // This message is still queued when the set and its bus go at the end of the block.
        EXPECT_TRUE(PostKYTMessage(RM_USER_CHANGED, 0, 0, false));
    }
    // The set freed its bus with a subscriber still holding it; the one before is back.
    EXPECT_EQ(inner->KYTHandler(), nullptr);
    EXPECT_FALSE(IsWindow(innerWindow));
    EXPECT_EQ(KYTHandler(), outerBus);
    // The outer bus and its subscriber are untouched by what happened in the inner set.
    EXPECT_EQ(outer->KYTHandler(), outerBus);
}

TEST_F(KYTBusTest, AssigningAHandlerPerformsLoadSettingsOnThatSubscriberAlone)
{
    TKYTEvents *other = Add();
    FSeen.clear();
    TKYTEvents ev(nullptr);
    std::vector<Seen> got;
    // Kept in a variable so that the very same handler can be assigned twice.
    auto handler = [&](TComponent *aSender, TMessage &aMsg) { got.push_back({0, aMsg.Msg, aMsg.WParam, aMsg.LParam, aSender, true}); };
    ev.SetOnKYTMessage(handler);
    // The message is performed inside the assignment, so it is already there when SetOnKYTMessage
    // returns, and the subscriber itself is the sender.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Msg, RM_LOAD_SETTINGS);
    EXPECT_EQ(got[0].W, 1u);
    EXPECT_EQ(got[0].L, 0);
    EXPECT_EQ(got[0].Sender, &ev);
    EXPECT_TRUE(FSeen.empty()); // the other subscriber heard nothing
    ev.SetOnKYTMessage(handler);  // the same handler again: nothing
    EXPECT_EQ(got.size(), 1u);
    // A different lambda is a new handler, so it receives its own RM_LOAD_SETTINGS and the count
    // goes from 1 to 2.
    ev.SetOnKYTMessage([&](TComponent *, TMessage &aMsg) { got.push_back({1, aMsg.Msg, 0, 0, nullptr, true}); });
    EXPECT_EQ(got.size(), 2u);
    ev.SetOnKYTMessage(nullptr); // cleared: nothing performed, nothing delivered any more
    EXPECT_FALSE(ev.OnKYTMessage());
    // With no handler set, Perform returns 0 and calls nobody.
    EXPECT_EQ(ev.Perform(RM_USER_CHANGED, 0, 0), 0);
    EXPECT_EQ(got.size(), 2u);

    // Methods: the same method again is the same handler; another method is not.
    TMethodOwner owner;
    // Object and method together identify the handler, so the second of these two assignments
    // changes nothing and Got holds a single entry.
    ev.SetOnKYTMessage({&owner, &TMethodOwner::OnMessage});
    ev.SetOnKYTMessage({&owner, &TMethodOwner::OnMessage});
    EXPECT_EQ(owner.Got, std::vector<UINT>{RM_LOAD_SETTINGS});
    ev.SetOnKYTMessage({&owner, &TMethodOwner::OnOther});
    EXPECT_EQ(owner.Other, std::vector<UINT>{RM_LOAD_SETTINGS});
    // Perform bypasses the bus: it calls this subscriber's handler alone, with the subscriber
    // itself as sender.
    EXPECT_EQ(other->Perform(RM_USER_CHANGED, 3, 4), 0);
    EXPECT_EQ(Of(RM_USER_CHANGED).size(), 1u);
    EXPECT_EQ(Of(RM_USER_CHANGED)[0].Sender, other);
}

TEST_F(KYTBusTest, HourMessageCarriesTheNewDateFlagOncePerDateFromSixOClock)
{
    // A clock time at which the hour timer fires and the W and L that RM_NEW_HOUR must then carry:
    // the hour and the new-date flag.
    struct Tick
    {
        TDateTime When;
        WPARAM Hour;
        LPARAM Flag;
    };
    struct Case
    {
        const char *Name;
        TDateTime Start;
        // The interval armed when the bus is made, up to five seconds after the next full hour.
        // From 03:20:30 that is 39 min 30 s + 5 s = 2375 s.
        int FirstIntervalMs;
        std::vector<Tick> Ticks;
    };
    // The date on which the bus starts counts as already known, so 06:00 on the 10th gives flag 0.
    // Midnight and 05:00 on the 11th are too early for the new date; 06:00 raises the flag once
    // and 07:00 no longer does. The 12th starts the same round again.
    const std::vector<Case> cases = {
        {"start 03:00",
         At(10, 3),
         3605000,
         {{At(10, 4, 0, 5), 4, 0},
          {At(10, 6, 0, 5), 6, 0},
          {At(10, 23, 0, 5), 23, 0},
          {At(11, 0, 0, 5), 0, 0},
          {At(11, 5, 0, 5), 5, 0},
          {At(11, 6, 0, 5), 6, 1},
          {At(11, 7, 0, 5), 7, 0},
          {At(12, 6, 0, 5), 6, 1}}},
        {"start 07:00", At(10, 7), 3605000, {{At(10, 8, 0, 5), 8, 0}, {At(11, 0, 0, 5), 0, 0}, {At(11, 6, 0, 5), 6, 1}, {At(11, 8, 0, 5), 8, 0}}},
        {"start 03:20:30", At(10, 3, 20, 30), (39 * 60 + 30 + 5) * 1000, {{At(10, 4, 0, 5), 4, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TDateTime now = c.Start;
        // The clock reads the variable by reference, so the loop below moves time by assigning
        // now. It must be in place before Add, because the bus computes its first interval when it
        // is made.
        SetNowOverride([&now] { return now; });
        Add();
        TKYTHandler *bus = KYTHandler();
        ASSERT_NE(bus, nullptr);
        // Made at the start: armed for the next full hour + 5 s, nothing delivered.
        EXPECT_TRUE(bus->FHourTimer->isActive());
        EXPECT_EQ(bus->FHourTimer->interval(), c.FirstIntervalMs);
        EXPECT_TRUE(Of(RM_NEW_HOUR).empty());
        for (const Tick &t : c.Ticks) {
            now = t.When;
            // The tick is triggered by hand with the bus's own timer, as if it had fired at the
            // time just set.
            bus->OnTimer(bus->FHourTimer.get());
            const auto seen = Of(RM_NEW_HOUR);
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().W, t.Hour) << FormatDateTime(QStringLiteral("dd hh:nn:ss"), t.When).toStdString();
            EXPECT_EQ(seen.back().L, t.Flag) << FormatDateTime(QStringLiteral("dd hh:nn:ss"), t.When).toStdString();
            EXPECT_EQ(seen.back().Sender, bus);
            // Five seconds after the hour: the next one is an hour away.
            EXPECT_EQ(bus->FHourTimer->interval(), 3600000);
            EXPECT_TRUE(bus->FHourTimer->isActive());
        }
        // Ends the bus before the next case, which needs one built under its own start time.
        FSubs.clear();
        FSeen.clear();
        SetNowOverride(nullptr);
    }
}

TEST_F(KYTBusTest, MinuteTickDeliversNewMinute)
{
    Add();
    TKYTHandler *bus = KYTHandler();
    bus->OnTimer(bus->FMinuteTimer.get());
    const auto seen = Of(RM_NEW_MINUTE);
    ASSERT_EQ(seen.size(), 1u);
    // The minute message has no parameters, unlike the hour message with its hour and flag.
    EXPECT_EQ(seen[0].W, 0u);
    EXPECT_EQ(seen[0].L, 0);
    EXPECT_EQ(GetRMName(RM_NEW_MINUTE), QStringLiteral("RM5006"));
}

TEST_F(KYTBusTest, KeyedTimersFollowTheAnswerOfTheirOwner)
{
    TKYTEventsEx ev(nullptr);
    // Captured by reference, so each case below can change what the handler returns to the timer.
    LRESULT answer = 0;
    std::vector<std::pair<WPARAM, TComponent *>> ticks;
    ev.SetOnKYTMessage([&](TComponent *aSender, TMessage &m) {
        if (m.Msg == WM_TIMER) {
            ticks.push_back({m.WParam, aSender});
            m.Result = answer;
        }
    });
    EXPECT_EQ(ev.FindTimer(5), nullptr);
    // What the handler answers to a tick and the state the timer must then have.
    struct Case
    {
        LRESULT Answer;
        bool Runs;
        int Interval;
    };
    // The answer decides how the timer goes on: 0 or a negative number stops it, 1 lets it run on
    // unchanged, and 5000 becomes the new interval in milliseconds.
    for (const Case &c : {Case{0, false, 1000}, Case{5000, true, 5000}, Case{1, true, 1000}, Case{-3, false, 1000}}) {
        SCOPED_TRACE(c.Answer);
        // Sets the same key afresh, since the case before may have stopped the timer or left it at
        // another interval.
        ev.SetTimerEx(5, 1000);
        QTimer *t = ev.FindTimer(5);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isActive());
        EXPECT_EQ(t->interval(), 1000);
        answer = c.Answer;
        ev.OnTimerEx(5);
        EXPECT_EQ(t->isActive(), c.Runs);
        EXPECT_EQ(t->interval(), c.Interval);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.back().first, 5u);
        // A keyed timer reports to its owner alone, with the key in W and the owner as sender.
        EXPECT_EQ(ticks.back().second, &ev);
    }
    ev.KillTimerEx(5);
    // Killing a timer stops it but keeps it under its key, so FindTimer still returns it.
    EXPECT_FALSE(ev.FindTimer(5)->isActive());
    // Creates the timer without starting it.
    ev.initTimer(9);
    ASSERT_NE(ev.FindTimer(9), nullptr);
    EXPECT_FALSE(ev.FindTimer(9)->isActive());

    // A real tick of a short timer reaches the handler and stops on answer 0.
    answer = 0;
    ticks.clear();
    ev.SetTimerEx(7, 5);
    // The wait lets the timer fire by itself, which shows that the real timer reaches the same
    // handler as the direct calls above.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !ticks.empty(); }));
    EXPECT_EQ(ticks[0].first, 7u);
    EXPECT_FALSE(ev.FindTimer(7)->isActive());
}

TEST_F(KYTBusTest, ReminderTimerAsksAgainWhenDueAndAtLeastEveryTwoHours)
{
    const TDateTime fixed = At(20, 14, 30, 0);
    // Time stands still in this test, so the intervals can be compared exactly.
    SetNowOverride([fixed] { return fixed; });
    // Answers to RM_TIMER_REMIND_UPDATE are moments in Unix seconds, so the cases are built from
    // this number.
    const Int64 now = DateTimeToUnix(fixed);
    TKYTEventsEx ev(nullptr);
    LRESULT answer = 0;
    std::vector<WPARAM> asked;
    ev.SetOnKYTMessage([&](TComponent *, TMessage &m) {
        if (m.Msg == RM_TIMER_REMIND_UPDATE) {
            asked.push_back(m.WParam);
            m.Result = answer;
        }
    });
    ev.UpdateReminderPoint(3);
    // The reminder uses the timer with key 0, so that key is shared with any SetTimerEx(0) on the
    // same subscriber.
    QTimer *t = ev.FindTimer(0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isActive());
    // Three seconds plus half a second of margin.
    EXPECT_EQ(t->interval(), 3500);

    // The due moment the handler answers and the state the timer must then have.
    struct Case
    {
        LRESULT Due;
        bool Runs;
        int Interval;
    };
    // A due moment ahead is asked about again one second after it: 7200 s away gives 7201 s and 1
    // s away gives 2 s. Beyond two hours the wait is cut to 7200 s. A moment that has come
    // already, or the answer 0, stops the timer.
    const Case cases[] = {
        {static_cast<LRESULT>(now + 7200), true, 7201000},
        {static_cast<LRESULT>(now + 7201), true, 7200000},
        {static_cast<LRESULT>(now + 1), true, 2000},
        {static_cast<LRESULT>(now), false, 2000},
        {0, false, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<long long>(c.Due - now));
        answer = c.Due;
        ev.OnTimerEx(0);
        EXPECT_EQ(t->isActive(), c.Runs);
        // The interval of a stopped timer means nothing, so it is compared only while the timer
        // runs.
        if (c.Runs) {
            EXPECT_EQ(t->interval(), c.Interval);
        }
        ASSERT_FALSE(asked.empty());
        // The question carries the current time in W, so the owner can look for the next reminder
        // after it.
        EXPECT_EQ(asked.back(), static_cast<WPARAM>(now));
    }
    ev.UpdateReminderPoint(10);
    ev.DisableReminderPoint();
    EXPECT_FALSE(t->isActive());
}

// An id without a name of its own is shown as RM and the id less 1024: 6030 gives RM5006, 4125
// gives RM3101 and 3080 gives RM2056.
TEST(KYTBusNames, NamesOfMessageIds)
{
    struct Case
    {
        UINT Id;
        const char *Name;
    };
    const Case cases[] = {
        {3024, "RM_USER_CHANGING"},
        {3050, "RM_CATALOG_CHANGED"},
        {3164, "RM_TIMER_REMIND_UPDATE"},
        {6031, "RM_NEW_HOUR"},
        {6129, "RM_TASKS_HUNG_LIST_CHANGED"},
        {6030, "RM5006"}, // the minute message is not in the name table
        {4125, "RM3101"},
        {6032, "RM5008"},
        {3080, "RM2056"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetRMName(c.Id), QString::fromLatin1(c.Name)) << c.Id;
}
