// What the store tells the server about messages: status changes (read, deleted) and the
// read receipts of a conversation ride in SENDBUF, so a buffer the session could not take is
// sent at the next session start; the receipts leave the unread list only once the session
// took them, all of a user's pairs in one buffer.
#include "ZUD/Messages/Data/MsgController.h"

#include "ZUD/Catalog/UnitHistory.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/KYTProtocol.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"

#include "TestWire.h"
#include "tests/TCPClient/SessionFixture.h"
#include "tests/ZUD/Messages/Data/ReceiptSide.h"
#include "tests/support/TestUtil.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using msgtest::TReceiptSide;
using msgtest::TTakenReceipt;

} // namespace

TEST(MsgReceiptsTest, StatusChangesWaitInSendbufForTheNextSession)
{
    TReceiptSide me;
    // No session yet: the buffers are kept, not lost.
    EXPECT_FALSE(me.Store->SendSerStatus(7, 42, mssRead));
    EXPECT_FALSE(me.Store->SendSerStatus(7, 43, mssDeleted));
    EXPECT_FALSE(me.Store->SendSerStatus(7, 44, mssDelivered)); // not the client's to say
    EXPECT_EQ(me.Kept(), 2);
    ASSERT_TRUE(me.GoOnline());
    me.Objects.SessionStarted(true);
    ASSERT_TRUE(me.WaitForTaken(2));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return me.Kept() == 0; }, 20000));
    EXPECT_EQ(me.TakenSoFar(), (std::vector<TTakenReceipt>{{cmdMarkRead, {{7, 42}}}, {cmdDELHISTORY, {{7, 43}}}}));
    // Online, a change goes at once and leaves SENDBUF once the server took it.
    EXPECT_TRUE(me.Store->SendSerStatus(7, 45, mssRead));
    ASSERT_TRUE(me.WaitForTaken(3));
    EXPECT_EQ(me.TakenSoFar().back(), (TTakenReceipt{cmdMarkRead, {{7, 45}}}));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return me.Kept() == 0; }, 20000));
}

TEST(MsgReceiptsTest, AConversationsReceiptsGoInOneBufferAndLeaveTheUnreadListOnceTaken)
{
    TReceiptSide me;
    me.Received(1, 1001, 100);
    me.Received(2, 1001, 200);
    me.Received(3, 1001, 300);
    me.Received(4, 1500, 150);
    const int opBefore = me.Int(QStringLiteral("SELECT MAX(OPERATION_INCREMENT_ID) FROM MSGS"));
    const auto unreadOf = [&](int aUser) {
        return me.Int(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD WHERE USER_ID=?"), {aUser});
    };
    const auto statusOf = [&](int aNum) {
        return me.Int(QStringLiteral("SELECT MSG_SERSTATUS FROM MSGS WHERE MSG_NUM_ID=?"), {aNum});
    };
    // Refused (no session to take it): nothing changes here.
    EXPECT_FALSE(me.Store->SendAllReaded(1500));
    EXPECT_EQ(unreadOf(1500), 1);
    EXPECT_EQ(statusOf(4), mssDelivered);

    ASSERT_TRUE(me.GoOnline());
    me.Objects.SessionStarted(true); // the refused one goes now
    ASSERT_TRUE(me.WaitForTaken(1));
    // What the user was shown, by its ids (the third, of another date or not, was not).
    const TMsgController::TMsgIds shown{{7, 1}, {7, 2}};
    EXPECT_TRUE(me.Store->SendAllReaded(1001, &shown));
    EXPECT_EQ(unreadOf(1001), 1);
    EXPECT_EQ(statusOf(1), mssRead);
    EXPECT_EQ(statusOf(2), mssRead);
    EXPECT_EQ(statusOf(3), mssDelivered);
    EXPECT_GT(me.Int(QStringLiteral("SELECT MIN(OPERATION_INCREMENT_ID) FROM MSGS WHERE MSG_NUM_ID IN (1, 2)")), opBefore);
    EXPECT_TRUE(me.Store->SendAllReaded(1001));
    EXPECT_EQ(unreadOf(1001), 0);
    EXPECT_EQ(statusOf(3), mssRead);
    EXPECT_FALSE(me.Store->SendAllReaded(1001)); // nothing left to report
    ASSERT_TRUE(me.WaitForTaken(3));
    EXPECT_EQ(me.TakenSoFar(), (std::vector<TTakenReceipt>{
                                   {cmdMarkRead, {{7, 4}}}, {cmdMarkRead, {{7, 1}, {7, 2}}}, {cmdMarkRead, {{7, 3}}}}));
    EXPECT_EQ(unreadOf(1500), 1); // sent from SENDBUF, but its rows are the next call's
    EXPECT_TRUE(kyttest::WaitUntil([&] { return me.Kept() == 0; }, 20000));
}
