// The read-by-recipient indicator: the marks of a person by the smallest status of the
// user's messages he has not read, the request list kept in its online object, and the
// notice when a requested person has read everything, also after an offline spell.
#include "ZUD/Messages/Data/UnreadMsgsIndicator.h"

#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitHistory.h"
#include "ZUD/Catalog/UserPresence.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "ZUD/Messages/Data/MsgController.h"

#include "SDK/KYTHandler.h"
#include "SDK/UnitDbBridges.h"
#include "TCPClient/UnitOnlineObj.h"

#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr Cardinal kIndicatorMe = 2002;
constexpr Integer kIndicatorPeer = 1001;

class UnreadMsgsIndicatorTest : public kyttest::DirectoryFixture
{
protected:
    void SetUp() override
    {
        DirectoryFixture::SetUp();
        ASSERT_TRUE(FHistoryDir.isValid());
        Users = dynamic_cast<TCatalogUsers *>(FClient->EnsureExsistCatalog(2));
        ASSERT_NE(Users, nullptr);
        FDB.OnUserChanged(FHistoryDir.path(), kIndicatorMe, false);
        Store = AcquireMsgController();
        Store->SetBridge(FDB.Bridge());
        Store->SetCurrentUserID(kIndicatorMe);
        SetOnlineObjContainer(&Objects);
        Indicator = AcquireUnreadMsgsIndicator();
        // The person is in the contact list (the marks go on his element).
        ASSERT_NE(User(kIndicatorPeer), nullptr);
        MsgViews().OnReadAllNotice = [this](Integer aUser) { Notices.push_back(aUser); };
        MsgViews().OnReadAllNoticeGone = [this](Integer aUser) { std::erase(Notices, aUser); };
    }
    void TearDown() override
    {
        MsgViews().OnReadAllNotice = nullptr;
        MsgViews().OnReadAllNoticeGone = nullptr;
        ReleaseUnreadMsgsIndicator();
        SetOnlineObjContainer(nullptr);
        Store->SetBridge(nullptr);
        ReleaseMsgController();
        DirectoryFixture::TearDown();
    }
    TUserElement *User(Integer aID) { return Users->GetTraderByID(aID); }
    Word Marks(Integer aID) { return User(aID)->LineStatusEx().Bits() & 448; }
    // A row of the user's message to aUser waiting for him, with its status.
    void Waiting(Integer aUser, Cardinal aNum, Integer aStatus)
    {
        ASSERT_TRUE(FDB.Bridge()->ExecuteSQL(QStringLiteral("INSERT INTO MSGS_UNREAD_BY_OTHERS (MSG_UBO_SER_ID, MSG_UBO_NUM_ID, "
                                                            "USER_UBO_ID, MSG_UBO_DATE, MSG_UBO_STATUS) VALUES(7, ?, ?, ?, ?)"),
                                             QString(), {qint64(aNum), aUser, qint64(100 + aNum), aStatus}));
    }
    void Online()
    {
        SendKYTMessage(RM_HISTORY_SYNCH_DONE, 0, 0);
        SendKYTMessage(RM_ALLONLINEOBJRCVED, 0, 0);
    }
    QString Requests() { return Objects.GetObjByID(TUnreadMsgsIndicator::kRequestsObjID)->Tags().GetTagValue(
                             TUnreadMsgsIndicator::UsersToSubscribeTagName()); }

    QTemporaryDir FHistoryDir;
    THistoryDatabase FDB;
    TCatalogUsers *Users = nullptr;
    TMsgController *Store = nullptr;
    TOnlineObjContainer Objects;
    TUnreadMsgsIndicator *Indicator = nullptr;
    std::vector<Integer> Notices;
};

} // namespace

TEST_F(UnreadMsgsIndicatorTest, APersonsMarksFollowTheSmallestStatusOfWhatHeHasNotRead)
{
    struct TCase
    {
        std::vector<Integer> Statuses;
        Word Marks;
    };
    const TCase cases[] = {
        {{}, 0},           // nothing waiting
        {{1}, 64},         // delivered, not read
        {{1, 0}, 128},     // one not delivered
        {{1, 0, -1}, 384}, // one not sent
        {{101}, 384},      // pending counts as not sent
        {{0, 0}, 128},
    };
    Integer user = 3001;
    for (const TCase &c : cases) {
        SCOPED_TRACE(user);
        User(user);
        Cardinal num = static_cast<Cardinal>(user) * 10;
        for (Integer status : c.Statuses)
            Waiting(user, ++num, status);
        ++user;
    }
    // Someone else's marks stay as they are.
    TUserLineStatusesEx typing{ulseTypingMsg};
    User(4000)->SetLineStatusEx(typing);
    Online();
    user = 3001;
    for (const TCase &c : cases) {
        EXPECT_EQ(Marks(user), c.Marks) << user;
        bool notDelivered = true, notSent = true;
        EXPECT_EQ(GetUnreadMsgsFlagsOfUser(User(user), notDelivered, notSent), c.Marks != 0) << user;
        EXPECT_EQ(notDelivered, (c.Marks & 128) != 0) << user;
        EXPECT_EQ(notSent, (c.Marks & 256) != 0) << user;
        ++user;
    }
    EXPECT_EQ(User(4000)->LineStatusEx(), typing);

    // A status text read later keeps the marks: the catalogue asks the indicator.
    User(3004)->SetStrLineStatus(QStringLiteral("online"), QStringLiteral("test"));
    EXPECT_EQ(Marks(3004), 384);
}

TEST_F(UnreadMsgsIndicatorTest, APendingMessageMarksNotSentAtOnceAndOnlyWhileOnline)
{
    // Nothing in the table: the message says enough.
    SendKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, kIndicatorPeer, -1);
    EXPECT_EQ(Marks(kIndicatorPeer), 0) << "offline: changes nothing";
    Online();
    EXPECT_EQ(Marks(kIndicatorPeer), 0);
    SendKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, kIndicatorPeer, -1);
    EXPECT_EQ(Marks(kIndicatorPeer), 384);
    // Any other status reads the table again (still empty).
    SendKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, kIndicatorPeer, 1);
    EXPECT_EQ(Marks(kIndicatorPeer), 0);

    // The store's own insert of a pending message takes the same road.
    ASSERT_TRUE(Store->DBInsertMsg(0, 0, 1700000000, kIndicatorPeer, mdSent, QStringLiteral("x"), mssPending, 5, false));
    EXPECT_TRUE(kyttest::WaitUntil([&] { return Marks(kIndicatorPeer) == 384; }));
}

TEST_F(UnreadMsgsIndicatorTest, ARequestMatchesItsOwnUserOnly)
{
    Indicator->SubscribeUser(112);
    EXPECT_TRUE(Indicator->IsUserSubscribed(112));
    EXPECT_FALSE(Indicator->IsUserSubscribed(12));
    EXPECT_FALSE(Indicator->IsUserSubscribed(11));
    Indicator->SubscribeUser(12);
    EXPECT_EQ(Requests(), QStringLiteral(" 112, 12,"));
    Indicator->SubscribeUser(12);
    EXPECT_EQ(Requests(), QStringLiteral(" 112, 12,"));
    Indicator->UnsubscribeUser(112);
    EXPECT_EQ(Requests(), QStringLiteral(" 12,"));
    EXPECT_TRUE(Indicator->IsUserSubscribed(12));
    Indicator->UnsubscribeUser(12);
    EXPECT_FALSE(Indicator->IsUserSubscribed(12));
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(UnreadMsgsIndicatorTest, TheActionOffersTheRequestOnlyForAPersonWithUnreadMessages)
{
    Waiting(kIndicatorPeer, 1, 1);
    const auto peer = Indicator->NotifyActionState(kIndicatorPeer);
    EXPECT_EQ(peer.Caption, QStringLiteral("Уведомить о прочтении всех моих сообщений"));
    EXPECT_TRUE(peer.Enabled && peer.Visible && !peer.Checked);
    EXPECT_TRUE(Indicator->RunNotifyAction(kIndicatorPeer));
    EXPECT_TRUE(Indicator->NotifyActionState(kIndicatorPeer).Checked);
    EXPECT_TRUE(Indicator->RunNotifyAction(kIndicatorPeer));
    EXPECT_FALSE(Indicator->IsUserSubscribed(kIndicatorPeer));

    // The user himself is never offered it, whatever waits in the table.
    FClient->SetCurrentUserID(static_cast<Integer>(kIndicatorMe));
    const Integer self = Users->CurrUserID();
    ASSERT_EQ(self, static_cast<Integer>(kIndicatorMe));
    Waiting(self, 2, 1);
    const auto mine = Indicator->NotifyActionState(self);
    EXPECT_FALSE(mine.Enabled || mine.Visible || mine.Checked);
    EXPECT_TRUE(mine.Caption.isEmpty());
    EXPECT_FALSE(Indicator->RunNotifyAction(self));

    const auto nothingUnread = Indicator->NotifyActionState(3005);
    EXPECT_FALSE(nothingUnread.Visible);
    EXPECT_FALSE(Indicator->RunNotifyAction(3005));
    EXPECT_FALSE(Indicator->IsUserSubscribed(3005));
}

TEST_F(UnreadMsgsIndicatorTest, ARequestedPersonWhoReadEverythingWhileOfflineGetsHisNoticeOnTheNextSession)
{
    ASSERT_TRUE(Store->DBInsertMsg(7, 41, 1700000041, kIndicatorPeer, mdSent, QStringLiteral("one"), mssSent, 10, true));
    ASSERT_TRUE(Store->DBInsertMsg(7, 42, 1700000042, kIndicatorPeer, mdSent, QStringLiteral("two"), mssSent, 11, true));
    Online();
    EXPECT_EQ(Marks(kIndicatorPeer), 128);
    ASSERT_TRUE(Indicator->RunNotifyAction(kIndicatorPeer));
    EXPECT_TRUE(Notices.empty());

    // Selected while he still has something unread: the request stays.
    SendKYTMessage(RM_LAST_ACTIVE_ELEMENT, reinterpret_cast<WPARAM>(User(kIndicatorPeer)), 1);
    EXPECT_TRUE(Indicator->IsUserSubscribed(kIndicatorPeer));

    SendKYTMessage(RM_KYTCENTER_OFFLINE, 0, 0);
    ASSERT_FALSE(Indicator->IsOnlineNow());
    // He reads both while the user is away: the store hears of it, the indicator not yet.
    Cardinal party = 0;
    ASSERT_TRUE(Store->DBUpdateSrvStatus(7, 42, mssRead, 12, false, &party));
    kyttest::Pump();
    ASSERT_EQ(FDB.Bridge()->ExecuteGetOneInt(QStringLiteral("SELECT COUNT(*) FROM MSGS_UNREAD_BY_OTHERS"), -1), 0);
    EXPECT_TRUE(Notices.empty());
    EXPECT_EQ(Marks(kIndicatorPeer), 128);

    // Either state alone is not online.
    SendKYTMessage(RM_ALLONLINEOBJRCVED, 0, 0);
    EXPECT_TRUE(Notices.empty());
    SendKYTMessage(RM_HISTORY_SYNCH_DONE, 0, 0);
    EXPECT_EQ(Notices, std::vector<Integer>{kIndicatorPeer});
    EXPECT_EQ(Marks(kIndicatorPeer), 0);

    // Selecting him now ends the request and takes the notice down.
    SendKYTMessage(RM_LAST_ACTIVE_ELEMENT, reinterpret_cast<WPARAM>(User(kIndicatorPeer)), 0);
    EXPECT_TRUE(Indicator->IsUserSubscribed(kIndicatorPeer)) << "only a selection in the main window counts";
    SendKYTMessage(RM_LAST_ACTIVE_ELEMENT, reinterpret_cast<WPARAM>(User(kIndicatorPeer)), 1);
    EXPECT_FALSE(Indicator->IsUserSubscribed(kIndicatorPeer));
    EXPECT_TRUE(Notices.empty());
}

TEST_F(UnreadMsgsIndicatorTest, ANewUnreadMessageTakesTheNoticeDownWhileOnline)
{
    Online();
    Waiting(kIndicatorPeer, 1, 1);
    ASSERT_TRUE(Indicator->RunNotifyAction(kIndicatorPeer));
    FDB.Bridge()->ExecuteSQL(QStringLiteral("DELETE FROM MSGS_UNREAD_BY_OTHERS"));
    SendKYTMessage(RM_USER_READ_MSG_FROM_ME, kIndicatorPeer, 13);
    EXPECT_EQ(Notices, std::vector<Integer>{kIndicatorPeer});
    SendKYTMessage(RM_SEND_STILL_UNREAD_MSG_TO_USER, kIndicatorPeer, -1);
    EXPECT_TRUE(Notices.empty());
    EXPECT_EQ(Marks(kIndicatorPeer), 384);
}
