// The typing notices: at most one "typing" per partner every 10 s, "typing end" after 20 s
// of quiet or at the end, nothing sent offline; on an injected clock.
#include "ZUD/Messages/Data/TypingManager.h"

#include "ZUD/Messages/Data/MessagesDataServices.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using TNotice = std::pair<Integer, bool>;

// The manager's clock, connection state and sending are replaced by members here, so a test moves
// time by writing Now and reads the result in Sent. The lambdas hold this, so the fixture must
// stay where it was built.
struct TypingFixture
{
    TypingFixture()
    {
        Manager = std::make_unique<TTypingManager>();
        Manager->TickCount = [this] { return Now; };
        Manager->Online = [this] { return IsOnline; };
        Manager->Send = [this](Integer aUser, bool aTyping) { Sent.emplace_back(aUser, aTyping); };
    }
    // Starting far from 0 keeps the first call clear of the ten seconds even when counted from 0,
    // the last send time the offline test finds in a pack that has sent nothing.
    Cardinal Now = 100000;
    bool IsOnline = true;
    std::vector<TNotice> Sent;
    // Declared last and so destroyed first: the manager still calls Online and Send while it is
    // being destroyed, and both use the members above.
    std::unique_ptr<TTypingManager> Manager;
};

} // namespace

TEST(TypingManagerTest, TypingNoticesAreSpacedTenSecondsApart)
{
    struct TCase
    {
        const char *Name;
        std::vector<Cardinal> Gaps; // ms after the previous call, each a call with "typing"
        bool DropBeforeLast;
        int Notices;
    };
    // The spacing counts from the last notice sent, not from the last call. With "5 s, 5 s" the
    // calls come at 100000, 105000 and 110000: the second is held back and leaves the send time
    // alone, so the third is 10000 after the first and goes out.
    const TCase cases[] = {
        {"one call", {}, false, 1},
        {"5 s apart", {5000}, false, 1},
        {"10 s apart", {10000}, false, 2},
        {"5 s, 5 s", {5000, 5000}, false, 2},
        {"9.999 s", {9999}, false, 1},
        {"dropped, then 1 s", {1000}, true, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TypingFixture f;
        f.Manager->SendTypingForUserById(1002, true);
        for (size_t i = 0; i < c.Gaps.size(); ++i) {
            f.Now += c.Gaps[i];
            // Dropping the send time just before the last call lets that call through after 1 s,
            // where the spacing would have held it back.
            if (c.DropBeforeLast && i + 1 == c.Gaps.size())
                f.Manager->DropLastTimeSendForUserById(1002);
            f.Manager->SendTypingForUserById(1002, true);
        }
        EXPECT_EQ(f.Sent, std::vector<TNotice>(c.Notices, TNotice{1002, true}));
        ASSERT_EQ(f.Manager->UserPacks().size(), 1u);
        // The stop timer runs after a call that was held back too, as in the 5 s and 9.999 s
        // cases.
        EXPECT_TRUE(f.Manager->UserPacks()[0]->FTypingTimer.isActive());
        EXPECT_EQ(f.Manager->UserPacks()[0]->FTypingTimer.interval(), 20000);
    }
}

TEST(TypingManagerTest, TheStopTimerSendsTypingEnd)
{
    TypingFixture f;
    f.Manager->SendTypingForUserById(1002, true);
    TTypingForUserPack *pack = f.Manager->GetUserPackByUserId(1002);
    ASSERT_NE(pack, nullptr);
    // The handler is called directly rather than after 20 s of waiting; it has to stop the timer
    // itself, which the check below relies on.
    f.Manager->TypingTimerFired(pack);
    EXPECT_EQ(f.Sent, (std::vector<TNotice>{{1002, true}, {1002, false}}));
    EXPECT_FALSE(pack->FTypingTimer.isActive());
    // "typing end" does not reset the spacing of "typing".
    f.Now += 1000;
    f.Manager->SendTypingForUserById(1002, true);
    EXPECT_EQ(f.Sent.size(), 2u);
}

TEST(TypingManagerTest, IdsOfZeroOrLessDoNothing)
{
    TypingFixture f;
    for (Integer id : {0, -1, -1002}) {
        EXPECT_EQ(f.Manager->GetUserPackByUserId(id), nullptr) << id;
        f.Manager->SendTypingForUserById(id, true);
        f.Manager->SendTypingForUserById(id, false);
        f.Manager->DropLastTimeSendForUserById(id);
    }
    f.Manager->SendTypingForUser(nullptr, true);
    EXPECT_TRUE(f.Manager->UserPacks().empty());
    // Destroying the manager explicitly lets the test look at Sent afterwards; with no packs there
    // is nobody to tell.
    f.Manager.reset();
    EXPECT_TRUE(f.Sent.empty());
}

TEST(TypingManagerTest, OfflineNothingIsSentButTheTimerRuns)
{
    TypingFixture f;
    f.IsOnline = false;
    f.Manager->SendTypingForUserById(1002, true);
    TTypingForUserPack *pack = f.Manager->GetUserPackByUserId(1002);
    // An unsent notice must not stamp the send time. Now does not move in this test, so a stamp
    // here would hold back the call made once online again.
    EXPECT_EQ(pack->FLastTimeSend, 0u);
    EXPECT_TRUE(pack->FTypingTimer.isActive());
    f.Manager->TypingTimerFired(pack);
    f.Manager->SendTypingForUserById(1002, false);
    EXPECT_TRUE(f.Sent.empty());
    // Back online, the first call goes out at once.
    f.IsOnline = true;
    f.Manager->SendTypingForUserById(1002, true);
    EXPECT_EQ(f.Sent, (std::vector<TNotice>{{1002, true}}));
}

TEST(TypingManagerTest, AtTheEndEveryKnownPartnerIsToldTypingEnd)
{
    TypingFixture f;
    f.Manager->SendTypingForUserById(1002, true);
    f.Manager->DropLastTimeSendForUserById(1003); // known through an echo only
    f.Manager->SendTypingForUserById(1004, true);
    // The two "typing" notices are cleared away, leaving what the destructor sends, in the order
    // in which the packs were made.
    f.Sent.clear();
    f.Manager.reset();
    EXPECT_EQ(f.Sent, (std::vector<TNotice>{{1002, false}, {1003, false}, {1004, false}}));

    TypingFixture offline;
    offline.Manager->SendTypingForUserById(1002, true);
    offline.Sent.clear();
    offline.IsOnline = false;
    offline.Manager.reset();
    EXPECT_TRUE(offline.Sent.empty());
}

TEST(TypingManagerTest, TheSetsRegistryIsMadeOnceAndFreed)
{
    // This holds only if no earlier test has left a registry behind, hence the release at the end
    // of this one.
    EXPECT_EQ(TypingManager(), nullptr);
    TTypingManager *made = CreateTypingManager();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CreateTypingManager(), made);
    EXPECT_EQ(TypingManager(), made);
    std::vector<TNotice> sent;
    made->Online = [] { return true; };
    made->Send = [&](Integer aUser, bool aTyping) { sent.emplace_back(aUser, aTyping); };
    made->DropLastTimeSendForUserById(1005);
    // Releasing the registry destroys the manager, which still sends through the lambda above, so
    // it must happen while sent is in scope.
    FreeTypingManager();
    EXPECT_EQ(TypingManager(), nullptr);
    EXPECT_EQ(sent, (std::vector<TNotice>{{1005, false}}));
}
