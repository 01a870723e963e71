// Who is told that the user types, on a clock of the test's: once per person, the end after
// 9.9 s without a key (checked by the timer's call), at once on a switch or an empty text,
// never for a target that is no user, nothing while offline.
#include "ZUD/Messages/Data/TypingHelper.h"

#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TypingHelperTest, TellsOncePerPersonAndEndsOnIdleSwitchOrEmptyText)
{
    TTypingHelper typing;
    UInt64 now = 5000;
    bool online = true;
    std::vector<std::pair<Cardinal, bool>> told;
    typing.TickCount = [&] { return now; };
    typing.Online = [&] { return online; };
    typing.Tell = [&](Cardinal aUser, bool aTyping) { told.emplace_back(aUser, aTyping); };
    TUserElement ann(nullptr, 1002), bob(nullptr, 1003);
    TBaseElement forum(nullptr, 77);
    using TTold = std::vector<std::pair<Cardinal, bool>>;

    typing.doUserTypingDetected(&ann, false);
    typing.doUserTypingDetected(&ann, false);
    EXPECT_EQ(told, (TTold{{1002, true}}));
    now += 5000;
    typing.doUserTypingDetected(&ann, false); // a key keeps it alive
    now += 9900;
    typing.CheckIdle();
    EXPECT_EQ(told.size(), 1u);
    typing.doUserTypingDetected(&bob, false);
    EXPECT_EQ(told, (TTold{{1002, true}, {1002, false}, {1003, true}}));
    typing.doUserNotTyping(&ann); // not the one being told
    EXPECT_EQ(told.size(), 3u);
    typing.doUserTypingDetected(&bob, true);
    EXPECT_EQ(told.back(), std::make_pair(Cardinal(1003), false));
    EXPECT_EQ(typing.UserID(), 0u);
    EXPECT_FALSE(typing.IdleTimerActive());
    typing.doUserTypingDetected(&forum, false);
    EXPECT_EQ(told.size(), 4u);
    online = false;
    typing.doUserTypingDetected(&ann, false);
    EXPECT_EQ(typing.UserID(), 1002u);
    EXPECT_EQ(told.size(), 4u);
    now += 9901;
    typing.CheckIdle();
    EXPECT_EQ(typing.UserID(), 0u);
    EXPECT_EQ(told.size(), 4u);
}
